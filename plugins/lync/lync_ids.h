// The identifiers of the lync plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kLyncClientsEvent{40};

}  // namespace zorv
