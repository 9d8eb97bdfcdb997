#include "tds_inspector.h"

ZORV_PLUGIN(zorv::TdsInspector, "TDS", "3", zorv::InitTdsPlugin)
