#include "pcanywhere_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::PcanywhereInspector, "PCANYWHERE", "1")
