// The identifiers of the icmp plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kIcmpRulesEvent{108};

}  // namespace zorv
