#include "citrix_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::CitrixOnlineInspector, "CITRIXONLINE", "0")
