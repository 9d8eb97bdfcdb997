#include "ultraviolet_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::UltravioletInspector, "ULTRAVIOLET", "0")
