#include "qik_inspector.h"

ZORV_PLUGIN(zorv::QikInspector, "QIK", "0", zorv::InitQikPlugin)
