#include "appneta_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::AppnetaInspector, "APPNETA", "3")
