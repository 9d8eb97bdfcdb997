#include "mms_inspector.h"

ZORV_PLUGIN(zorv::MmsInspector, "MMS", "0", zorv::InitMmsPlugin)
