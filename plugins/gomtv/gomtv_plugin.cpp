#include "gomtv_inspector.h"

ZORV_PLUGIN(zorv::GomtvInspector, "GOMTV", "0", zorv::InitGomtvPlugin)
