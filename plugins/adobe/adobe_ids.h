// The identifier of the adobe plug-in's own replicated event.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

// A conferencing media server learnt from a DNS answer: {the host that
// asked, the server}, two addresses.
inline constexpr SyncEventId kAdobeHostPairEvent{8};

}  // namespace zorv
