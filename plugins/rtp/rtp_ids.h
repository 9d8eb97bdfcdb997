// The identifiers of the rtp plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kRtpCompanionEvent{55};
inline constexpr SyncEventId kRtpRulesEvent{56};

}  // namespace zorv
