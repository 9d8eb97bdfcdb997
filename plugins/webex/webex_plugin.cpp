#include "webex_inspector.h"

ZORV_PLUGIN(zorv::webex::WebexInspector, "WEBEX", "0", zorv::webex::InitWebexPlugin)
