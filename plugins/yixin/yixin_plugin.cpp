#include "yixin_inspector.h"

ZORV_PLUGIN(zorv::YixinInspector, "YIXIN", "1", zorv::InitYixinPlugin)
