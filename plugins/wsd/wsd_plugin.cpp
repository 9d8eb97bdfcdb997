#include "wsd_inspector.h"

ZORV_PLUGIN(zorv::WsdInspector, "WSD", "0", zorv::InitWsdPlugin)
