// The bittorrent plug-in's own replicated event: learnt peers.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

inline constexpr SyncEventId kBittorrentPeerEvent{113};

}  // namespace zorv
