#include "winupdate_inspector.h"

ZORV_PLUGIN(zorv::WinUpdateInspector, "WINUPDATE", "0", zorv::InitWinUpdatePlugin)
