#include "sap_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::SapInspector, "SAP", "0")
