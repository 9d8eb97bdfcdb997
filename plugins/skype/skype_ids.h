// The identifiers of the skype plug-in's own replicated events and broker objects.
#pragma once

#include <cstdint>

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kSkypeHostsEvent{66};
inline constexpr SyncEventId kSkypeUsersEvent{67};
inline constexpr SyncEventId kSkypeSequencesEvent{68};
inline constexpr SyncEventId kSkypeFlowsEvent{69};
inline constexpr SyncEventId kSkypeTouchHostsEvent{70};
inline constexpr uint32_t kModuleSkype = 271;

}  // namespace zorv
