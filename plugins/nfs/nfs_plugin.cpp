#include "nfs_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::NfsInspector, "NFS", "0")
