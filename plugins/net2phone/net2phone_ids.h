// The identifiers of the net2phone plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kNet2phoneMediaEvent{120};

}  // namespace zorv
