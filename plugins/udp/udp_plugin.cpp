#include "udp_inspector.h"

ZORV_PLUGIN(zorv::UdpInspector, "UDP", "1", zorv::InitUdpPlugin)
