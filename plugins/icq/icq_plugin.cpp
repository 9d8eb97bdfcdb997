#include "icq_inspector.h"

ZORV_PLUGIN(zorv::IcqInspector, "ICQ", "0", zorv::InitIcqPlugin)
