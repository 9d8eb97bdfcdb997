// The identifiers of the softether plug-in's replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

// A NAT-traversal server's answer: the endpoint it hands the client
// (one Endpoint).
inline constexpr SyncEventId kSoftetherResultEvent{116};
// A client endpoint of the VPN (one Endpoint).
inline constexpr SyncEventId kSoftetherClientEvent{117};
// A VPN server: its address, then its host name and a NUL when known.
inline constexpr SyncEventId kSoftetherServerEvent{118};

}  // namespace zorv
