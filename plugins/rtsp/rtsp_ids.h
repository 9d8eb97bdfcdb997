// The identifiers of the rtsp plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kRtspMediaEvent{57};
inline constexpr SyncEventId kRtspRulesEvent{58};

}  // namespace zorv
