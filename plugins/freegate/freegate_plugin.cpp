#include "freegate_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::freegate::FreegateInspector, "FREEGATE", "0")
