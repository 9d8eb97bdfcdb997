#include "hbci_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::HbciInspector, "HBCI", "0")
