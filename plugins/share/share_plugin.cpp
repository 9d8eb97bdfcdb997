#include "share_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::ShareInspector, "SHARE", "0")
