#include "winmx_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::WinMXInspector, "WINMX", "0")
