#include "wsp_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::WspInspector, "WSP", "0")
