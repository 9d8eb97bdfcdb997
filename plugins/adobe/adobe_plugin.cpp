#include "adobe_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::AdobeInspector, "ADOBE", "0")
