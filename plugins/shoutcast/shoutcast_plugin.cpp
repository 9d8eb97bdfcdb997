#include "shoutcast_inspector.h"

ZORV_PLUGIN(zorv::ShoutcastInspector, "SHOUTCAST", "0", zorv::InitShoutcastPlugin)
