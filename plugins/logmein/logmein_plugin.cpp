#include "logmein_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::LogmeinInspector, "LOGMEIN", "0")
