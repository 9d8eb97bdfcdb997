#include "icmp_inspector.h"

ZORV_PLUGIN(zorv::icmp::IcmpInspector, "ICMP", "6", zorv::icmp::InitIcmpPlugin)
