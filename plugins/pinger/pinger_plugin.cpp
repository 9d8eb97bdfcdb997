#include "pinger_inspector.h"

ZORV_PLUGIN(zorv::PingerInspector, "PINGER", "0", zorv::InitPingerPlugin)
