#include "winupdate_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::WinUpdateInspector, "WINUPDATE", "0")
