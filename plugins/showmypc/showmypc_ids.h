// The identifiers of the showmypc plug-in's replicated events: a client
// address seen talking to the service, and the two endpoints of a relayed
// UDP exchange that the service announced.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kShowmypcClientEvent{62};
inline constexpr SyncEventId kShowmypcPeerPairEvent{63};

}  // namespace zorv
