#include "niconico_inspector.h"

ZORV_PLUGIN(zorv::NiconicoInspector, "NICONICO", "0", zorv::InitNiconicoPlugin)
