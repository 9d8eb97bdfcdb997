#include "nntp_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::NntpInspector, "NNTP", "0")
