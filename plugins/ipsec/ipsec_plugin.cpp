#include "ipsec_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::ipsec::IpsecInspector, "IPSEC", "0")
