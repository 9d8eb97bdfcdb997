#include "ad_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::AdInspector, "AD", "0")
