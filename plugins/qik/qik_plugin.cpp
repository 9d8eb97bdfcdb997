#include "qik_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::QikInspector, "QIK", "0")
