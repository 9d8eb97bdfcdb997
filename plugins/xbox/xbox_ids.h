// The identifier of the xbox plug-in's replicated event: a console learnt
// from its version text.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kXboxConsoleEvent{121};

}  // namespace zorv
