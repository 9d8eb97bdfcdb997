#include "rdp_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::RdpInspector, "RDP", "0")
