// The identifiers of the msmessenger plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kMsnpCandidatesEvent{41};

}  // namespace zorv
