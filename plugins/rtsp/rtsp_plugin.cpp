#include "rtsp_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::RtspInspector, "RTSP", "0")
