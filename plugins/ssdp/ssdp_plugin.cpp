#include "ssdp_inspector.h"

ZORV_PLUGIN(zorv::SsdpInspector, "SSDP", "0", zorv::InitSsdpPlugin)
