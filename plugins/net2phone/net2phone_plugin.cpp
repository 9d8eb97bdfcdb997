#include "net2phone_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::Net2phoneInspector, "NET2PHONE", "8")
