#include "net2phone_inspector.h"

ZORV_PLUGIN(zorv::Net2phoneInspector, "NET2PHONE", "8", zorv::InitNet2phonePlugin)
