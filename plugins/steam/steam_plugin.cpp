#include "steam_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::SteamInspector, "STEAM", "0")
