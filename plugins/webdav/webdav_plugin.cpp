#include "webdav_inspector.h"

ZORV_PLUGIN(zorv::WebDavInspector, "WEBDAV", "0", zorv::InitWebDavPlugin)
