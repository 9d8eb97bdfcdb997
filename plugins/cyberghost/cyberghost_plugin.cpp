#include "cyberghost_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::CyberghostInspector, "CYBERGHOST", "0")
