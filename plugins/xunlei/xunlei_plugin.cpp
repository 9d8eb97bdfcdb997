#include "xunlei_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::xunlei::XunleiInspector, "XUNLEI", "0")
