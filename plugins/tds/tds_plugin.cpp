#include "tds_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::TdsInspector, "TDS", "3")
