#include "sites_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::SitesInspector, "SITES", "8")
