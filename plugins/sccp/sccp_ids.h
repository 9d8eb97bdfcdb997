// The identifiers of the sccp plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kSccpMediaEvent{60};

}  // namespace zorv
