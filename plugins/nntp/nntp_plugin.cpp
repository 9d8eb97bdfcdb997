#include "nntp_inspector.h"

ZORV_PLUGIN(zorv::NntpInspector, "NNTP", "0", zorv::InitNntpPlugin)
