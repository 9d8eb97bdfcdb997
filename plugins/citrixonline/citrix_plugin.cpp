#include "citrix_inspector.h"

ZORV_PLUGIN(zorv::CitrixOnlineInspector, "CITRIXONLINE", "0", zorv::InitCitrixOnlinePlugin)
