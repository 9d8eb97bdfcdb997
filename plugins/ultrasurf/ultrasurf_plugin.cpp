#include "ultrasurf_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::ultrasurf::UltrasurfInspector, "ULTRASURF", "0")
