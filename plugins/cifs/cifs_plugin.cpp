#include "cifs_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::cifs::CifsInspector, "CIFS", "4")
