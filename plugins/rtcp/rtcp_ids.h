// The identifiers of the rtcp plug-in's own replicated events and broker objects.
#pragma once

#include <cstdint>

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kRtcpRulesEvent{100};
inline constexpr uint32_t kModuleRtcp = 279;

}  // namespace zorv
