#include "bjnp_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::BjnpInspector, "BJNP", "0")
