#include "tango_inspector.h"

ZORV_PLUGIN(zorv::TangoInspector, "TANGO", "0", zorv::InitTangoPlugin)
