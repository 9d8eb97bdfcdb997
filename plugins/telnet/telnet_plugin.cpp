#include "telnet_inspector.h"

ZORV_PLUGIN(zorv::TelnetInspector, "TELNET", "0", zorv::InitTelnetPlugin)
