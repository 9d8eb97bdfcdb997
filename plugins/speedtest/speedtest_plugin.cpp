#include "speedtest_inspector.h"

ZORV_PLUGIN(zorv::SpeedtestInspector, "SPEEDTEST", "0", zorv::InitSpeedtestPlugin)
