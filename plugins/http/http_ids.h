// The identifiers of the http plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kHttpRulesEvent{29};

}  // namespace zorv
