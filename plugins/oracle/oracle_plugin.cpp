#include "oracle_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::OracleInspector, "ORACLE", "0")
