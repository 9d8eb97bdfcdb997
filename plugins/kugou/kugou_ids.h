// The identifiers of the kugou plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kKugouServerHostsEvent{37};
inline constexpr SyncEventId kKugouServerEndpointsEvent{38};

}  // namespace zorv
