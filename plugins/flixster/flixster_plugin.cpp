#include "flixster_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::FlixsterInspector, "FLIXSTER", "0")
