#include "lync_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::LyncInspector, "LYNC", "0")
