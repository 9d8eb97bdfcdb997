// The identifiers of the spotflux plug-in's replicated events: one learnt
// server address each.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kSpotfluxTunnelServerEvent{111};
inline constexpr SyncEventId kSpotfluxIpsecServerEvent{112};

}  // namespace zorv
