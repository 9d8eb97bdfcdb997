#include "tacacs_inspector.h"

ZORV_PLUGIN(zorv::TacacsInspector, "TACACS", "0", zorv::InitTacacsPlugin)
