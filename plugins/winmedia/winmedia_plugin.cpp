#include "winmedia_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::winmedia::WinmediaInspector, "WINMEDIA", "0")
