#include "sap_inspector.h"

ZORV_PLUGIN(zorv::SapInspector, "SAP", "0", zorv::InitSapPlugin)
