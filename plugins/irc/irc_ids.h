// The identifiers of the irc plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kIrcDccEvent{34};

}  // namespace zorv
