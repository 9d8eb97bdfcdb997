#include "dena_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::DenaInspector, "DENA", "0")
