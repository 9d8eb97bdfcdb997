#include "appneta_inspector.h"

ZORV_PLUGIN(zorv::AppnetaInspector, "APPNETA", "3", zorv::InitAppnetaPlugin)
