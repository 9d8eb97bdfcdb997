#include "nonip_inspector.h"

ZORV_PLUGIN(zorv::NonIpInspector, "NONIP", "0", zorv::InitNonIpPlugin)
