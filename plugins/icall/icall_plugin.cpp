#include "icall_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::IcallInspector, "ICALL", "0")
