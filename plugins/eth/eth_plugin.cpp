#include "eth_inspector.h"

ZORV_PLUGIN(zorv::EthInspector, "ETH", "0", zorv::InitEthPlugin)
