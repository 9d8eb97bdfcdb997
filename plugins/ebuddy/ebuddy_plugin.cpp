#include "ebuddy_inspector.h"

ZORV_PLUGIN(zorv::EbuddyInspector, "EBUDDY", "0", zorv::InitEbuddyPlugin)
