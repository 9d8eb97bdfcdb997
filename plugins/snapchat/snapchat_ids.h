// The identifier of the snapchat plug-in's own replicated event.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

// A client and the server its DNS answer named (ClientServerPair).
inline constexpr SyncEventId kSnapchatServersEvent{97};

}  // namespace zorv
