// The identifiers of the tftp plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kTftpTransfersEvent{75};

}  // namespace zorv
