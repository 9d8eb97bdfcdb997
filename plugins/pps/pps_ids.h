// The identifiers of the pps plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kPpsHostsEvent{48};
inline constexpr SyncEventId kPpsReferersEvent{49};

}  // namespace zorv
