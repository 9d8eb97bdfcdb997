// The identifiers of the ultraviolet plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kUltravioletServersEvent{84};

}  // namespace zorv
