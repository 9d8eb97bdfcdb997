// The identifier of the mutenet plug-in's own replicated event.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kMuteHostsEvent{42};

}  // namespace zorv
