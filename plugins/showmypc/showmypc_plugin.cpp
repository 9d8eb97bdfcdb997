#include "showmypc_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::showmypc::ShowmypcInspector, "SHOWMYPC", "0")
