#include "rtmp_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::RtmpInspector, "RTMP", "0")
