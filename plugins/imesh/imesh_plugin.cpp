#include "imesh_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::iMeshInspector, "IMESH", "0")
