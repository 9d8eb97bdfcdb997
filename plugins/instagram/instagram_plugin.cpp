#include "instagram_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::InstagramInspector, "INSTAGRAM", "0")
