#include "vpnreactor_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::VpnreactorInspector, "VPNREACTOR", "0")
