#include "applejuice_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::AppleJuiceInspector, "APPLEJUICE", "0")
