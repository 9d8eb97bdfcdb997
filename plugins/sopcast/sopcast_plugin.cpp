#include "sopcast_inspector.h"

ZORV_PLUGIN(zorv::SopcastInspector, "SOPCAST", "0", zorv::InitSopcastPlugin)
