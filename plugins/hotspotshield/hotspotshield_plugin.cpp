#include "hotspotshield_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::hotspotshield::HotspotShieldInspector, "HOTSPOTSHIELD", "0")
