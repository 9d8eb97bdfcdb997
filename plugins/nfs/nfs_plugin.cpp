#include "nfs_inspector.h"

ZORV_PLUGIN(zorv::NfsInspector, "NFS", "0", zorv::InitNfsPlugin)
