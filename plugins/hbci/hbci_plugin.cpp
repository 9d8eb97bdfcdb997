#include "hbci_inspector.h"

ZORV_PLUGIN(zorv::HbciInspector, "HBCI", "0", zorv::InitHbciPlugin)
