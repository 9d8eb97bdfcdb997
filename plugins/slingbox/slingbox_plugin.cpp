#include "slingbox_inspector.h"

ZORV_PLUGIN(zorv::SlingboxInspector, "SLINGBOX", "3", zorv::InitSlingboxPlugin)
