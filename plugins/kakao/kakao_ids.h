// The identifiers of the kakao plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kKakaoServersEvent{35};
inline constexpr SyncEventId kKakaoMediaEvent{36};

}  // namespace zorv
