// The freegate plug-in's replicated event: a user's address and record,
// made or changed on one worker thread.
#pragma once

#include "zorv/sync_event.h"

namespace zorv::freegate {

inline constexpr SyncEventId kUserEvent{14};

}  // namespace zorv::freegate
