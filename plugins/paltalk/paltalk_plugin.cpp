#include "paltalk_inspector.h"

ZORV_PLUGIN(zorv::PaltalkInspector, "PALTALK", "0", zorv::InitPaltalkPlugin)
