#include "tftp_inspector.h"

ZORV_PLUGIN(zorv::tftp::TftpInspector, "TFTP", "7", zorv::tftp::InitTftpPlugin)
