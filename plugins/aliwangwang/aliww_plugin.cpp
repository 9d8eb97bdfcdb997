#include "aliww_inspector.h"

ZORV_PLUGIN(zorv::AliwwInspector, "ALIWW", "0", zorv::InitAliwwPlugin)
