#include "aliww_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::AliwwInspector, "ALIWW", "0")
