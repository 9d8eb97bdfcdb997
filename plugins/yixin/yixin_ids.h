// The identifiers of the yixin plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kYixinServersEvent{91};
inline constexpr SyncEventId kYixinHostsEvent{92};

}  // namespace zorv
