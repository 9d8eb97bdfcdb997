#include "quake_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::QuakeInspector, "QUAKE", "0")
