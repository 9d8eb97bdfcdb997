#include "wsd_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::WsdInspector, "WSD", "0")
