#include "edonkey_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::EdonkeyInspector, "EDONKEY", "0")
