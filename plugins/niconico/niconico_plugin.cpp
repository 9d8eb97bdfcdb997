#include "niconico_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::NiconicoInspector, "NICONICO", "0")
