#include "shoutcast_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::ShoutcastInspector, "SHOUTCAST", "0")
