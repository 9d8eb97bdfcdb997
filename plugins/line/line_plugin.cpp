#include "line_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::LineInspector, "LINE", "1")
