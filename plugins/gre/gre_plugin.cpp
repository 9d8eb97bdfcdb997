#include "gre_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::GreInspector, "GRE", "4")
