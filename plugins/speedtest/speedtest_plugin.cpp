#include "speedtest_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::SpeedtestInspector, "SPEEDTEST", "0")
