// The identifiers of the netflix plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kNetflixVideoServersEvent{43};
inline constexpr SyncEventId kNetflixReferersEvent{44};

}  // namespace zorv
