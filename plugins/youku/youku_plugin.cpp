#include "youku_inspector.h"

ZORV_PLUGIN(zorv::YoukuInspector, "YOUKU", "0", zorv::InitYoukuPlugin)
