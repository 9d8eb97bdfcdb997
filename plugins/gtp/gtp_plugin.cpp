#include "gtp_inspector.h"

ZORV_PLUGIN(zorv::GtpInspector, "GTP", "0", zorv::InitGtpPlugin)
