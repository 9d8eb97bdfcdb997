// The identifiers of the youku plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kYoukuSessionsEvent{93};

}  // namespace zorv
