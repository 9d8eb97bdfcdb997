#include "zabbix_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::ZabbixInspector, "ZABBIX", "0")
