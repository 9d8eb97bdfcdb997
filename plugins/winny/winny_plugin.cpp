#include "winny_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::winny::WinnyInspector, "WINNY", "0")
