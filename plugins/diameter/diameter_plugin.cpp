#include "diameter_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::DiameterInspector, "DIAMETER", "0")
