#include "tcx_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::TcxInspector, "TCX", "0")
