#include "webex_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::webex::WebexInspector, "WEBEX", "0")
