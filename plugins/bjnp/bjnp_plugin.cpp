#include "bjnp_inspector.h"

ZORV_PLUGIN(zorv::BjnpInspector, "BJNP", "0", zorv::InitBjnpPlugin)
