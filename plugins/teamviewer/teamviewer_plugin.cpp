#include "teamviewer_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::TeamviewerInspector, "TEAMVIEWER", "8")
