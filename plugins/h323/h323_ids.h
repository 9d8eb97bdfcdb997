// The identifiers of the h323 plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kH323ChannelsEvent{27};

}  // namespace zorv
