#include "groupwise_inspector.h"

ZORV_PLUGIN(zorv::GroupwiseInspector, "GROUPWISE", "0", zorv::InitGroupwisePlugin)
