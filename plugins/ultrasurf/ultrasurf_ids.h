// The ultrasurf plug-in's replicated events: a learnt client address, a
// learnt server address, and a learnt domain (its text with the NUL).
#pragma once

#include "zorv/sync_event.h"

namespace zorv::ultrasurf {

inline constexpr SyncEventId kClientEvent{81};
inline constexpr SyncEventId kServerEvent{82};
inline constexpr SyncEventId kDomainEvent{83};

}  // namespace zorv::ultrasurf
