#include "stun_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::StunInspector, "STUN", "0")
