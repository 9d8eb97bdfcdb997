#include "usaip_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::UsaipInspector, "USAIP", "3")
