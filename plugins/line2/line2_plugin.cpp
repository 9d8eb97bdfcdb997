#include "line2_inspector.h"

ZORV_PLUGIN(zorv::Line2Inspector, "LINE2", "0", zorv::InitLine2Plugin)
