#include "ultraviolet_inspector.h"

ZORV_PLUGIN(zorv::UltravioletInspector, "ULTRAVIOLET", "0", zorv::InitUltravioletPlugin)
