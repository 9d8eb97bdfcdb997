#include "bits_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::BitsInspector, "BITS", "0")
