#include "lync_inspector.h"

ZORV_PLUGIN(zorv::LyncInspector, "LYNC", "0", zorv::InitLyncPlugin)
