#include "syslog_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::SyslogInspector, "SYSLOG", "0")
