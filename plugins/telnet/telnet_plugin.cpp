#include "telnet_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::TelnetInspector, "TELNET", "0")
