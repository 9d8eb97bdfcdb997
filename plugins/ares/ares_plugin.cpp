#include "ares_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::AresInspector, "ARES", "0")
