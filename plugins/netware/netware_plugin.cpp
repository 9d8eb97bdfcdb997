#include "netware_inspector.h"

ZORV_PLUGIN(zorv::NetwareInspector, "NETWARE", "0", zorv::InitNetwarePlugin)
