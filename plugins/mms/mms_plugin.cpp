#include "mms_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::MmsInspector, "MMS", "0")
