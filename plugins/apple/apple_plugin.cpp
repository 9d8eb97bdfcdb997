#include "apple_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::AppleInspector, "APPLE", "0")
