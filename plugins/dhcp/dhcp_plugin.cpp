#include "dhcp_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::DhcpInspector, "DHCP", "7")
