#include "pps_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::PPSInspector, "PPS", "0")
