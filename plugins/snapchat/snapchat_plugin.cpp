#include "snapchat_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::SnapchatInspector, "SNAPCHAT", "0")
