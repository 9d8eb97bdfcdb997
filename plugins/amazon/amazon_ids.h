// The identifier of the amazon plug-in's own replicated event.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

// A video streaming server learnt from a DNS answer: {the host that asked,
// the server}, two addresses.
inline constexpr SyncEventId kAmazonVideoServersEvent{119};

}  // namespace zorv
