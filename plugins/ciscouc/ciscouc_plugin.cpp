#include "ciscouc_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::CiscoucInspector, "CISCOUC", "0")
