// The identifiers of the youtube plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kYoutubeFrontEndsEvent{94};

}  // namespace zorv
