#include "dns_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::DnsInspector, "DNS", "8")
