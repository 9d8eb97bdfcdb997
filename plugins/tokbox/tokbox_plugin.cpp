#include "tokbox_inspector.h"

ZORV_PLUGIN(zorv::TokboxInspector, "TOKBOX", "0", zorv::InitTokboxPlugin)
