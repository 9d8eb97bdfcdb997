// Interface (kModuleBittorrent, kIfaceTorrentTracker) of the bittorrent
// plug-in: another plug-in registers the host pattern of its service's
// BitTorrent tracker with its own protocol identifier, so that an announce
// to that tracker is named BITTORRE and that identifier.
#pragma once

#include <cstdint>

#include "zorv/lyx/string.h"

namespace zorv {

inline constexpr uint32_t kModuleBittorrent = 283;
inline constexpr uint32_t kIfaceTorrentTracker = 38;

class IRegisterTorrentTracker {
 public:
  // False for an empty pattern, one registered already, or no memory.
  virtual bool Register(const lyx::string& host_pattern, int32_t protocol_id) = 0;
  // Forgets a registered pattern; others are ignored.
  virtual void Unregister(const lyx::string& host_pattern) = 0;

 protected:
  ~IRegisterTorrentTracker() = default;
};

}  // namespace zorv
