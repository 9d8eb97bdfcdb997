#include "smartfox_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::SmartfoxInspector, "SMARTFOX", "0")
