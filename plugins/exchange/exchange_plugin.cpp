#include "exchange_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::ExchangeInspector, "EXCHANGE", "0")
