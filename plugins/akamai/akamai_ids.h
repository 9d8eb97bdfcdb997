// The identifier of the akamai plug-in's own replicated event.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

// The NetSession client's STUN servers learnt from a DNS answer: the
// answer's addresses, 16 bytes each.
inline constexpr SyncEventId kAkamaiStunServersEvent{9};

}  // namespace zorv
