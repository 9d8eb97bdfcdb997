#include "stun_inspector.h"

ZORV_PLUGIN(zorv::StunInspector, "STUN", "0", zorv::InitStunPlugin)
