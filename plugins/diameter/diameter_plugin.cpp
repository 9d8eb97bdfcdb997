#include "diameter_inspector.h"

ZORV_PLUGIN(zorv::DiameterInspector, "DIAMETER", "0", zorv::InitDiameterPlugin)
