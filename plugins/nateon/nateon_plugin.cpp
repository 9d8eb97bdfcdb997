#include "nateon_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::NateonInspector, "NATEON", "0")
