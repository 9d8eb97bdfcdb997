#include "manolito_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::ManolitoInspector, "MANOLITO", "0")
