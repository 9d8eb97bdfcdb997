#include "akamai_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::AkamaiInspector, "AKAMAI", "0")
