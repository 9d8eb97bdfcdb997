#include "ad_inspector.h"

ZORV_PLUGIN(zorv::AdInspector, "AD", "0", zorv::InitAdPlugin)
