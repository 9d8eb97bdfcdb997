#include "icq_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::IcqInspector, "ICQ", "0")
