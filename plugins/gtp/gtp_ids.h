// The identifiers of the gtp plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kGtpEvent{26};

}  // namespace zorv
