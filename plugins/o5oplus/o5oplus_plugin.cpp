#include "o5oplus_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::O5Oplus::O5OplusInspector, "050PLUS", "0")
