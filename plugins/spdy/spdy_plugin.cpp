#include "spdy_inspector.h"

ZORV_PLUGIN(zorv::spdy::SpdyInspector, "SPDY", "7", zorv::spdy::InitSpdyPlugin)
