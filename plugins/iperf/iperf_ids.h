// The identifiers of the iperf plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kIperfTestFlowsEvent{114};
inline constexpr SyncEventId kIperfUdpTestsEvent{115};

}  // namespace zorv
