#include "directconnect_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::DirectConnectInspector, "DIRECTCONNECT", "0")
