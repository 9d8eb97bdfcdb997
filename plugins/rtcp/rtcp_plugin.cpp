#include "rtcp_inspector.h"

ZORV_PLUGIN(zorv::RtcpInspector, "RTCP", "0", zorv::InitRtcpPlugin)
