#include "netware_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::NetwareInspector, "NETWARE", "0")
