#include "pjl_inspector.h"

ZORV_PLUGIN(zorv::PjlInspector, "PJL", "8", zorv::InitPjlPlugin)
