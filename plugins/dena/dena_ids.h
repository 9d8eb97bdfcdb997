// The identifier of the dena plug-in's replicated event: a Comm client
// whose media flows the rtp plug-in's store names.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kDenaMediaEvent{95};

}  // namespace zorv
