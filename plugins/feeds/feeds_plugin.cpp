#include "feeds_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::FeedsInspector, "FEEDS", "0")
