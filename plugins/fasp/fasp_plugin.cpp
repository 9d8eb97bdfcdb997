#include "fasp_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::FaspInspector, "FASP", "0")
