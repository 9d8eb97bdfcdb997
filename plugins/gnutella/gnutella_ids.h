// The identifier of the gnutella plug-in's own replicated event.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kGnutellaPeersEvent{20};

}  // namespace zorv
