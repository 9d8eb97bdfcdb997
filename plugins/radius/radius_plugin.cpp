#include "radius_inspector.h"

ZORV_PLUGIN(zorv::radius::RadiusInspector, "RADIUS", "0", zorv::radius::InitRadiusPlugin)
