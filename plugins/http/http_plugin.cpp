#include "http_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::http::HttpInspector, "HTTP", "6")
