#include "fasp_inspector.h"

ZORV_PLUGIN(zorv::FaspInspector, "FASP", "0", zorv::InitFaspPlugin)
