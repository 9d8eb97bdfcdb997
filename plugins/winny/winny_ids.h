// The winny plug-in's own replicated event: a learnt peer.
#pragma once

#include "zorv/sync_event.h"

namespace zorv::winny {

// Payload: one Endpoint (address, TCP port) of a Winny node.
inline constexpr SyncEventId kPeerEvent{86};

}  // namespace zorv::winny
