#include "hulu_inspector.h"

ZORV_PLUGIN(zorv::HuluInspector, "HULU", "8", zorv::InitHuluPlugin)
