#include "mutenet_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::MuteNetInspector, "MUTENET", "0")
