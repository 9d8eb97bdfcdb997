#include "hulu_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::HuluInspector, "HULU", "8")
