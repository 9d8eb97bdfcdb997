// The identifier of the odnoklassniki plug-in's own replicated event.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

// A video server's IPv4 address as the redirect wrote it (text, no NUL).
inline constexpr SyncEventId kOdnoklassnikiServersEvent{104};

}  // namespace zorv
