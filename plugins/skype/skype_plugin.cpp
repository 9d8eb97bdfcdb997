#include "skype_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::skype::SkypeInspector, "SKYPE", "0")
