#include "gomtv_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::GomtvInspector, "GOMTV", "0")
