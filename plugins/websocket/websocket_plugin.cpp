#include "websocket_inspector.h"

ZORV_PLUGIN(zorv::WebSocketInspector, "WEBSOCKET", "0", zorv::InitWebSocketPlugin)
