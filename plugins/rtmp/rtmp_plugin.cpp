#include "rtmp_inspector.h"

ZORV_PLUGIN(zorv::RtmpInspector, "RTMP", "0", zorv::InitRtmpPlugin)
