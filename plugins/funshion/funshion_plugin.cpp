#include "funshion_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::funshion::FunshionInspector, "FUNSHION", "0")
