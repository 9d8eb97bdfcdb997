#include "nimbuzz_inspector.h"

ZORV_PLUGIN(zorv::NimbuzzInspector, "NIMBUZZ", "0", zorv::InitNimbuzzPlugin)
