// The identifier of the hamachi plug-in's replicated event: the address
// of a client seen opening its TCP session.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kHamachiClientEvent{28};

}  // namespace zorv
