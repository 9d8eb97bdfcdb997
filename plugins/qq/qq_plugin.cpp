#include "qq_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::QQInspector, "QQ", "0")
