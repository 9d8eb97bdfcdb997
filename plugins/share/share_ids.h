// The identifier of the share plug-in's own replicated event.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kSharePeersEvent{61};

}  // namespace zorv
