#include "ssdp_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::SsdpInspector, "SSDP", "0")
