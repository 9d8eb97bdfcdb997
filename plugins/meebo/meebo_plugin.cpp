#include "meebo_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::MeeboInspector, "MEEBO", "0")
