#include "o5oplus_inspector.h"

ZORV_PLUGIN(zorv::O5Oplus::O5OplusInspector, "050PLUS", "0", zorv::O5Oplus::InitO5OplusPlugin)
