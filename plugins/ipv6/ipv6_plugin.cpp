#include "ipv6_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::Ipv6Inspector, "IPV6", "0")
