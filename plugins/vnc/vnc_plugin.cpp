#include "vnc_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::VncInspector, "VNC", "0")
