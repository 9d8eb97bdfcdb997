#include "websocket_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::WebSocketInspector, "WEBSOCKET", "0")
