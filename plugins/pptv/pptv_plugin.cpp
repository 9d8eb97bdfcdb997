#include "pptv_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::pptv::PptvInspector, "PPTV", "0")
