#include "mysql_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::MysqlInspector, "MYSQL", "1")
