#include "rtp_inspector.h"

ZORV_PLUGIN(zorv::rtp::RtpInspector, "RTP", "0", zorv::rtp::InitRtpPlugin)
