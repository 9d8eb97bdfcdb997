#include "paltalk_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::PaltalkInspector, "PALTALK", "0")
