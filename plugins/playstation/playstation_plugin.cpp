#include "playstation_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::PlaystationInspector, "PLAYSTATION", "7")
