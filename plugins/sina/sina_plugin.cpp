#include "sina_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::SinaInspector, "SINA", "8")
