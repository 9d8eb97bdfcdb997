#include "aim_inspector.h"

ZORV_PLUGIN(zorv::AimInspector, "AIM", "0", zorv::InitAimPlugin)
