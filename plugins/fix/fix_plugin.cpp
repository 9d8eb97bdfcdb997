#include "fix_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::FixInspector, "FIX", "0")
