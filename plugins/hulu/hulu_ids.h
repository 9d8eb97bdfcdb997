// The identifiers of the hulu plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kHuluHostPairsEvent{30};

}  // namespace zorv
