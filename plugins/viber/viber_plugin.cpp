#include "viber_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::ViberInspector, "VIBER", "0")
