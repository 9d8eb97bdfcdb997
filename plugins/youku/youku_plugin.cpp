#include "youku_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::YoukuInspector, "YOUKU", "0")
