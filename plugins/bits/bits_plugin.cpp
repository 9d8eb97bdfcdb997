#include "bits_inspector.h"

ZORV_PLUGIN(zorv::BitsInspector, "BITS", "0", zorv::InitBitsPlugin)
