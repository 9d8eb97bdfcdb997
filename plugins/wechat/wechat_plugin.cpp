#include "wechat_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::WechatInspector, "WECHAT", "0")
