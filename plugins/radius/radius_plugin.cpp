#include "radius_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::radius::RadiusInspector, "RADIUS", "0")
