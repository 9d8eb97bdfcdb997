#include "snmp_inspector.h"

ZORV_PLUGIN(zorv::SnmpInspector, "SNMP", "0", zorv::InitSnmpPlugin)
