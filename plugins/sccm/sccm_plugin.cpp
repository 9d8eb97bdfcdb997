#include "sccm_inspector.h"

ZORV_PLUGIN(zorv::SCCMInspector, "SCCM", "0", zorv::InitSccmPlugin)
