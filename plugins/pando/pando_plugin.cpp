#include "pando_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::PandoInspector, "PANDO", "0")
