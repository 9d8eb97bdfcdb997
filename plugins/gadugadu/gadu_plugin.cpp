#include "gadu_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::GadugaduInspector, "GADUGADU", "1")
