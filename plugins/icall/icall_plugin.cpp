#include "icall_inspector.h"

ZORV_PLUGIN(zorv::IcallInspector, "ICALL", "0", zorv::InitIcallPlugin)
