#include "epmap_inspector.h"

ZORV_PLUGIN(zorv::EpmapInspector, "EPMAP", "0", zorv::InitEpmapPlugin)
