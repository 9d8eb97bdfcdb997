#include "dns_inspector.h"

ZORV_PLUGIN(zorv::DnsInspector, "DNS", "8", zorv::InitDnsPlugin)
