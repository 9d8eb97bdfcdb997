#include "zabbix_inspector.h"

ZORV_PLUGIN(zorv::ZabbixInspector, "ZABBIX", "0", zorv::InitZabbixPlugin)
