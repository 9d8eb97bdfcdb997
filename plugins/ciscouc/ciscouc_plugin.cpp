#include "ciscouc_inspector.h"

ZORV_PLUGIN(zorv::CiscoucInspector, "CISCOUC", "0", zorv::InitCiscoucPlugin)
