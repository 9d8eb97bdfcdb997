// The identifiers of the spotify plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kSpotifyServersEvent{71};

}  // namespace zorv
