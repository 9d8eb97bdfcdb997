// The identifiers of the ip plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kIpRulesEvent{33};

}  // namespace zorv
