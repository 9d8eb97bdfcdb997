// The identifier of the pdbox plug-in's own replicated event.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kClubboxServerEvent{47};

}  // namespace zorv
