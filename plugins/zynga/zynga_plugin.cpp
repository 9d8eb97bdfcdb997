#include "zynga_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::ZyngaInspector, "ZYNGA", "0")
