#include "ftp_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::FtpInspector, "FTP", "3")
