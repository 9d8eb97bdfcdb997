#include "syslog_inspector.h"

ZORV_PLUGIN(zorv::SyslogInspector, "SYSLOG", "0", zorv::InitSyslogPlugin)
