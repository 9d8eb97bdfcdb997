#include "ipv6_inspector.h"

ZORV_PLUGIN(zorv::Ipv6Inspector, "IPV6", "0", zorv::InitIpv6Plugin)
