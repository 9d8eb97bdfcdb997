// The identifiers of the rtmp plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kRtmpRulesEvent{54};

}  // namespace zorv
