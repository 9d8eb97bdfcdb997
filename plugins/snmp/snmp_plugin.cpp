#include "snmp_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::SnmpInspector, "SNMP", "0")
