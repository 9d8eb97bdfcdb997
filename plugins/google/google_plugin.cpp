#include "google_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::google::GoogleInspector, "GOOGLE", "7")
