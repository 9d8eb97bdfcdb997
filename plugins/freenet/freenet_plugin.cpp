#include "freenet_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::FreenetInspector, "FREENET", "0")
