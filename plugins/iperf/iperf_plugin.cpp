#include "iperf_inspector.h"

ZORV_PLUGIN(zorv::iperf::IperfInspector, "IPERF", "6", zorv::iperf::InitIperfPlugin)
