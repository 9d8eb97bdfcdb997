// Identifiers that plug-ins share through the engine: replicated events
// (zorv/sync_event.h) and broker modules (zorv/broker.h).  The engine gives
// none of them a meaning; each belongs to the one plug-in that claims it
// while it initialises, and a second plug-in that claims it is refused.
#pragma once

#include <cstdint>

#include "zorv/api.h"

namespace zorv {

enum class IdentifierKind : uint32_t { kSyncEvent = 0, kModule = 1 };

// Called from a plug-in's initialisation: makes (kind, id) the initialising
// plug-in's own.  True when it is free or already the plug-in's; false when
// another plug-in holds it, and the host then refuses the claimant with one
// line naming both.  Outside a plug-in's initialisation (tests, the host)
// a claim is always granted and recorded for nobody.
MURB_API bool ClaimIdentifier(IdentifierKind kind, uint32_t id);

}  // namespace zorv
