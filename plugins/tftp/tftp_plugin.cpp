#include "tftp_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::tftp::TftpInspector, "TFTP", "7")
