// The identifier of the freenet plug-in's own replicated event.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kFreenetPeersEvent{15};

}  // namespace zorv
