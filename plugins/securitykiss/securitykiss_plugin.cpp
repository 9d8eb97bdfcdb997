#include "securitykiss_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::securitykiss::SecuritykissInspector, "SECURITYKISS", "0")
