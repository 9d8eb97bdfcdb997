#include "proxy_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::ProxyInspector, "PROXY", "0")
