#include "rtp_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::rtp::RtpInspector, "RTP", "0")
