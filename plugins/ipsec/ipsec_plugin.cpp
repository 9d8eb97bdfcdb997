#include "ipsec_inspector.h"

ZORV_PLUGIN(zorv::ipsec::IpsecInspector, "IPSEC", "0", zorv::ipsec::InitIpsecPlugin)
