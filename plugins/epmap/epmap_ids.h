// The identifiers of the epmap plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kEpmapEndpointsEvent{13};

}  // namespace zorv
