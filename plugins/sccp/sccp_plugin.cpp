#include "sccp_inspector.h"

ZORV_PLUGIN(zorv::SccpInspector, "SCCP", "0", zorv::InitSccpPlugin)
