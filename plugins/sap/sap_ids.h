// The identifiers of the sap plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kSapMaxdbEndpointsEvent{59};

}  // namespace zorv
