#include "red_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::red::RedInspector, "RED", "0")
