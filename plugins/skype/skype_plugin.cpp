#include "skype_inspector.h"

ZORV_PLUGIN(zorv::skype::SkypeInspector, "SKYPE", "0", zorv::skype::InitSkypePlugin)
