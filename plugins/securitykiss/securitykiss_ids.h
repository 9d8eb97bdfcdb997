// The identifier of the securitykiss plug-in's replicated event: one
// learnt VPN server (an Endpoint).
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kSecuritykissServerEvent{102};

}  // namespace zorv
