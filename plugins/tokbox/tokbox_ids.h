// The identifiers of the tokbox plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kTokboxServersEvent{79};
inline constexpr SyncEventId kTokboxHostPairsEvent{80};

}  // namespace zorv
