#include "pptp_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::PptpInspector, "PPTP", "0")
