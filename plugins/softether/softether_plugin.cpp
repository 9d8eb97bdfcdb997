#include "softether_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::SoftetherInspector, "SOFTETHER", "6")
