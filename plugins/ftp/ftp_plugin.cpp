#include "ftp_inspector.h"

ZORV_PLUGIN(zorv::FtpInspector, "FTP", "3", zorv::InitFtpPlugin)
