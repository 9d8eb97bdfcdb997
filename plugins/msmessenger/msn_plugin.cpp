#include "msn_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::MSMessengerInspector, "MSMESSENGER", "0")
