// The identifiers of the icq plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kAimWebServersEvent{31};
inline constexpr SyncEventId kIcqLoginServersEvent{32};

}  // namespace zorv
