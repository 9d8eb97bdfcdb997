#include "wsp_inspector.h"

ZORV_PLUGIN(zorv::WspInspector, "WSP", "0", zorv::InitWspPlugin)
