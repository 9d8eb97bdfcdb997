#include "gnutella_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::GnutellaInspector, "GNUTELLA", "0")
