#include "pptv_inspector.h"

ZORV_PLUGIN(zorv::pptv::PptvInspector, "PPTV", "0", zorv::pptv::InitPptvPlugin)
