// The identifiers of the line2 plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kLine2MediaEvent{39};

}  // namespace zorv
