#include "udp_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::UdpInspector, "UDP", "1")
