#include "mysql_inspector.h"

ZORV_PLUGIN(zorv::MysqlInspector, "MYSQL", "1", zorv::InitMysqlPlugin)
