#include "pinger_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::PingerInspector, "PINGER", "0")
