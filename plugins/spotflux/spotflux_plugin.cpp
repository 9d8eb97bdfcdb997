#include "spotflux_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::SpotfluxInspector, "SPOTFLUX", "3")
