// The identifiers of the ftp plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kFtpDataChannelsEvent{16};

}  // namespace zorv
