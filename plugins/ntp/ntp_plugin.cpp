#include "ntp_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::NtpInspector, "NTP", "0")
