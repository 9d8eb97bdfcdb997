// The identifiers of the viber plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kViberHostsEvent{85};

}  // namespace zorv
