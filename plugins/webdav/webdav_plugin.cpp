#include "webdav_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::WebDavInspector, "WEBDAV", "0")
