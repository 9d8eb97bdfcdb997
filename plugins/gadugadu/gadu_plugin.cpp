#include "gadu_inspector.h"

ZORV_PLUGIN(zorv::GadugaduInspector, "GADUGADU", "1", zorv::InitGadugaduPlugin)
