// The identifiers of the groupwise plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kGroupwiseCookiesEvent{24};
inline constexpr SyncEventId kGroupwiseEndpointsEvent{25};

}  // namespace zorv
