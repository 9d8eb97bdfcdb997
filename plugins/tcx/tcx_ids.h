// The identifier of the tcx plug-in's replicated event: the client
// endpoint of a sound channel whose data flow is expected next.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kTcxSoundEvent{74};

}  // namespace zorv
