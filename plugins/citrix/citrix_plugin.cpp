#include "citrix_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::citrix::CitrixInspector, "CITRIX", "0")
