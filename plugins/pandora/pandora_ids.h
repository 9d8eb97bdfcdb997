// The identifiers of the pandora plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kPandoraReferersEvent{46};

}  // namespace zorv
