// The identifiers of the xmpp plug-in's own replicated events.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kXmppRulesEvent{87};

}  // namespace zorv
