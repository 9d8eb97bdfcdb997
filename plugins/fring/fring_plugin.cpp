#include "fring_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::FringInspector, "FRING", "0")
