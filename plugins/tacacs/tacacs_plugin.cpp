#include "tacacs_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::TacacsInspector, "TACACS", "0")
