#include "rtsp_inspector.h"

ZORV_PLUGIN(zorv::RtspInspector, "RTSP", "0", zorv::InitRtspPlugin)
