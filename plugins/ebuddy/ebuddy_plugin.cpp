#include "ebuddy_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::EbuddyInspector, "EBUDDY", "0")
