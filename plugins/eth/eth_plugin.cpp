#include "eth_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::EthInspector, "ETH", "0")
