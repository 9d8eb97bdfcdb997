#include "rtcp_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::RtcpInspector, "RTCP", "0")
