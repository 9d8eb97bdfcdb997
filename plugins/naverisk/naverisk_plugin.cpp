#include "naverisk_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::NaveriskInspector, "NAVERISK", "0")
