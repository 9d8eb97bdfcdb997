#include "flixster_inspector.h"

ZORV_PLUGIN(zorv::FlixsterInspector, "FLIXSTER", "0", zorv::InitFlixsterPlugin)
