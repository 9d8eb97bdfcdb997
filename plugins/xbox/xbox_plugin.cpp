#include "xbox_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::xbox::XboxInspector, "XBOX", "8")
