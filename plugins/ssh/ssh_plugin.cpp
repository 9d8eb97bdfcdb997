#include "ssh_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::SshInspector, "SSH", "0")
