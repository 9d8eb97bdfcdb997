#include "icmp_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::icmp::IcmpInspector, "ICMP", "6")
