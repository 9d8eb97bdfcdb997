#include "qq_inspector.h"

ZORV_PLUGIN(zorv::QQInspector, "QQ", "1", zorv::InitQqPlugin)
