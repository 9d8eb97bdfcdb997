#include "ip_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::IpInspector, "IP", "0")
