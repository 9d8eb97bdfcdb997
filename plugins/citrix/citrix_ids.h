// The identifier of the citrix plug-in's replicated event: the title of a
// published application that an ICA file handed to a client.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kCitrixTitleEvent{96};

}  // namespace zorv
