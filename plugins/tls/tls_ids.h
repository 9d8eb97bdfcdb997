// The identifiers of the tls plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kTlsSessionAddEvent{76};
inline constexpr SyncEventId kTlsSessionRemoveEvent{77};
inline constexpr SyncEventId kTlsRulesEvent{78};

}  // namespace zorv
