#include "sopcast_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::SopcastInspector, "SOPCAST", "0")
