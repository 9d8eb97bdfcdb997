#include "cifs_inspector.h"

ZORV_PLUGIN(zorv::cifs::CifsInspector, "CIFS", "4", zorv::cifs::InitCifsPlugin)
