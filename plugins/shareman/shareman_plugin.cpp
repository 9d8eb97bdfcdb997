#include "shareman_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::SharemanInspector, "SHAREMAN", "0")
