#include "tokbox_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::TokboxInspector, "TOKBOX", "0")
