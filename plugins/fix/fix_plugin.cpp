#include "fix_inspector.h"

ZORV_PLUGIN(zorv::FixInspector, "FIX", "0", zorv::InitFixPlugin)
