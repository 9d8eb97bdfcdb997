#include "iperf_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::iperf::IperfInspector, "IPERF", "6")
