// The xunlei plug-in's own replicated event: a download file learnt for
// one client.
#pragma once

#include "zorv/sync_event.h"

namespace zorv::xunlei {

// Payload: the client's address (16 bytes), then the GET pattern with its
// NUL ("*/" and the file name).
inline constexpr SyncEventId kFileRuleEvent{88};

}  // namespace zorv::xunlei
