#include "routing_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::RoutingInspector, "ROUTING", "0")
