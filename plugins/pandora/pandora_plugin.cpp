#include "pandora_inspector.h"

ZORV_PLUGIN(zorv::PandoraInspector, "PANDORA", "0", zorv::InitPandoraPlugin)
