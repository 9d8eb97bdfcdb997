#include "exchange_inspector.h"

ZORV_PLUGIN(zorv::ExchangeInspector, "EXCHANGE", "0", zorv::InitExchangePlugin)
