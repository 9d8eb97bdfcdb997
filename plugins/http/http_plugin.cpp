#include "http_inspector.h"

ZORV_PLUGIN(zorv::http::HttpInspector, "HTTP", "6", zorv::http::InitHttpPlugin)
