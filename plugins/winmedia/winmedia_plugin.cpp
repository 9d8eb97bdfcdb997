#include "winmedia_inspector.h"

ZORV_PLUGIN(zorv::winmedia::WinmediaInspector, "WINMEDIA", "0", zorv::winmedia::InitWinmediaPlugin)
