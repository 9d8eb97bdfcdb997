#include "funshion_inspector.h"

ZORV_PLUGIN(zorv::funshion::FunshionInspector, "FUNSHION", "0", zorv::funshion::InitFunshionPlugin)
