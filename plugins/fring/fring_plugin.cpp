#include "fring_inspector.h"

ZORV_PLUGIN(zorv::FringInspector, "FRING", "0", zorv::InitFringPlugin)
