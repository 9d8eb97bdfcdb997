#include "wechat_inspector.h"

ZORV_PLUGIN(zorv::WechatInspector, "WECHAT", "0", zorv::InitWechatPlugin)
