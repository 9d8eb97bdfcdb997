#include "pptp_inspector.h"

ZORV_PLUGIN(zorv::PptpInspector, "PPTP", "0", zorv::InitPptpPlugin)
