#include "epmap_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::EpmapInspector, "EPMAP", "0")
