#include "pps_inspector.h"

ZORV_PLUGIN(zorv::PPSInspector, "PPS", "0", zorv::InitPpsPlugin)
