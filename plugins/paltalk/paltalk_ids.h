// The identifiers of the paltalk plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kPaltalkChatServersEvent{45};

}  // namespace zorv
