#include "pandora_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::PandoraInspector, "PANDORA", "0")
