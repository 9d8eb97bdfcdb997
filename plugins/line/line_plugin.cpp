#include "line_inspector.h"

ZORV_PLUGIN(zorv::LineInspector, "LINE", "0", zorv::InitLinePlugin)
