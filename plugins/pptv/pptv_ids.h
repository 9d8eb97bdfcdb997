// The identifiers of the pptv plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kPptvHostsEvent{50};
inline constexpr SyncEventId kPptvPeersEvent{51};

}  // namespace zorv
