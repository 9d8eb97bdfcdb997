#include "msn_inspector.h"

ZORV_PLUGIN(zorv::MSMessengerInspector, "MSMESSENGER", "0", zorv::InitMsMessengerPlugin)
