#include "nokia_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::NokiaInspector, "NOKIA", "0")
