#include "baidu_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::BaiduInspector, "BAIDU", "0")
