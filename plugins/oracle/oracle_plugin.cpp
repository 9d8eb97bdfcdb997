#include "oracle_inspector.h"

ZORV_PLUGIN(zorv::OracleInspector, "ORACLE", "0", zorv::InitOraclePlugin)
