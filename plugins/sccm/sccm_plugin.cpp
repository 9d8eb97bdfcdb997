#include "sccm_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::SCCMInspector, "SCCM", "0")
