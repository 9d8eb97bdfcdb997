#include "feeds_inspector.h"

ZORV_PLUGIN(zorv::FeedsInspector, "FEEDS", "0", zorv::InitFeedsPlugin)
