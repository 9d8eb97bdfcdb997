#include "anon_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::AnonInspector, "ANON", "0")
