#include "nimbuzz_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::NimbuzzInspector, "NIMBUZZ", "0")
