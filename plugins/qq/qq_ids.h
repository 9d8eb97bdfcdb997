// The identifiers of the qq plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kQqEndpointsEvent{52};
inline constexpr SyncEventId kQqEvent{53};

}  // namespace zorv
