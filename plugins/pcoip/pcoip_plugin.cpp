#include "pcoip_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::pcoip::PcoipInspector, "PCOIP", "0")
