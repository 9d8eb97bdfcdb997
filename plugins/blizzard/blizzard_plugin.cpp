#include "blizzard_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::BlizzardInspector, "BLIZZARD", "3")
