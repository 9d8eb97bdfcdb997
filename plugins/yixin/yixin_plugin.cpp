#include "yixin_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::YixinInspector, "YIXIN", "0")
