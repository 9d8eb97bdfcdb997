#include "sccp_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::SccpInspector, "SCCP", "0")
