#include "twitpic_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::TwitpicInspector, "TWITPIC", "0")
