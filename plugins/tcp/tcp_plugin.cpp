#include "tcp_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::TcpInspector, "TCP", "1")
