// The identifiers of the yahoo plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kYahooVoiceRelaysEvent{89};
inline constexpr SyncEventId kYahooFileTransfersEvent{90};

}  // namespace zorv
