#include "vagaa_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::VagaaInspector, "VAGAA", "0")
