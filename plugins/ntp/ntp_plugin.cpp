#include "ntp_inspector.h"

ZORV_PLUGIN(zorv::NtpInspector, "NTP", "0", zorv::InitNtpPlugin)
