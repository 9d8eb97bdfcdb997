#include "gre_inspector.h"

ZORV_PLUGIN(zorv::GreInspector, "GRE", "4", zorv::InitGrePlugin)
