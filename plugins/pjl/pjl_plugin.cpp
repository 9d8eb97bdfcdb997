#include "pjl_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::PjlInspector, "PJL", "8")
