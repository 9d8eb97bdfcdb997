#include "jondo_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::JondoInspector, "JONDO", "0")
