#include "line2_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::Line2Inspector, "LINE2", "0")
