#include "tcp_inspector.h"

ZORV_PLUGIN(zorv::TcpInspector, "TCP", "1", zorv::InitTcpPlugin)
