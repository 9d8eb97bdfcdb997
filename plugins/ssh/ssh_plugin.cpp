#include "ssh_inspector.h"

ZORV_PLUGIN(zorv::SshInspector, "SSH", "0", zorv::InitSshPlugin)
