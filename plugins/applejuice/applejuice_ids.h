// The identifier of the applejuice plug-in's own replicated event.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kAppleJuiceCoresEvent{10};

}  // namespace zorv
