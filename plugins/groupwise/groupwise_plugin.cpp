#include "groupwise_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::GroupwiseInspector, "GROUPWISE", "0")
