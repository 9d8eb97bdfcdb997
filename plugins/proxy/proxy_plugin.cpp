#include "proxy_inspector.h"

ZORV_PLUGIN(zorv::ProxyInspector, "PROXY", "0", zorv::InitProxyPlugin)
