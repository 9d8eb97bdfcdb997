#include "slingbox_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::SlingboxInspector, "SLINGBOX", "3")
