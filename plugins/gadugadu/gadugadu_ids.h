// The identifiers of the gadugadu plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kGaduMediaHostsEvent{105};
inline constexpr SyncEventId kGaduEndpointsEvent{106};
inline constexpr SyncEventId kGaduMediaPeersEvent{107};

}  // namespace zorv
