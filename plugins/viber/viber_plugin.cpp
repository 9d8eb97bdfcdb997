#include "viber_inspector.h"

ZORV_PLUGIN(zorv::ViberInspector, "VIBER", "0", zorv::InitViberPlugin)
