#include "nonip_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::NonIpInspector, "NONIP", "0")
