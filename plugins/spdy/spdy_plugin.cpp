#include "spdy_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::spdy::SpdyInspector, "SPDY", "7")
