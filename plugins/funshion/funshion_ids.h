// The identifiers of the funshion plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kFunshionServersEvent{17};
inline constexpr SyncEventId kFunshionPeerEndpointsEvent{18};
inline constexpr SyncEventId kFunshionPeerServersEvent{19};

}  // namespace zorv
