#include "pdbox_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::PdboxInspector, "PDBOX", "0")
