#include "nateon_inspector.h"

ZORV_PLUGIN(zorv::NateonInspector, "NATEON", "0", zorv::InitNateonPlugin)
