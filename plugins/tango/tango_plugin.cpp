#include "tango_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::TangoInspector, "TANGO", "0")
