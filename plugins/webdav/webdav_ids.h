// The identifiers of the webdav plug-in's own replicated events and broker objects.
#pragma once

#include <cstdint>

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kWebdavRulesEvent{98};
inline constexpr uint32_t kModuleWebdav = 278;

}  // namespace zorv
