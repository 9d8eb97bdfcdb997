#include "hamachi_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::HamachiInspector, "HAMACHI", "0")
