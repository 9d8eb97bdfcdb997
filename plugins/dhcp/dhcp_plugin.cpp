#include "dhcp_inspector.h"

ZORV_PLUGIN(zorv::DhcpInspector, "DHCP", "7", zorv::InitDhcpPlugin)
