#include "gtp_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::GtpInspector, "GTP", "0")
