#include "routing_inspector.h"

ZORV_PLUGIN(zorv::RoutingInspector, "ROUTING", "0", zorv::InitRoutingPlugin)
