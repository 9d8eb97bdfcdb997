#include "hopster_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::HopsterInspector, "HOPSTER", "0")
