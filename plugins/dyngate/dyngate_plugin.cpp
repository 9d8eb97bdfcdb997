#include "dyngate_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::DyngateInspector, "DYNGATE", "0")
