#include "ip_inspector.h"

ZORV_PLUGIN(zorv::IpInspector, "IP", "0", zorv::InitIpPlugin)
