#include "aim_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::AimInspector, "AIM", "0")
