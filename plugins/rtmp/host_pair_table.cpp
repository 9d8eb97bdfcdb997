#include "host_pair_table.h"
#include "zorv/runtime.h"

#include "framework/entry_age.h"

namespace zorv {

void HostPairTable::Purge(uint64_t now_ms) {
  // The element list runs from the least to the most recently used.
  while (!map_.empty()) {
    auto oldest = map_.begin();
    const uint64_t last = oldest->second.last_use;
    if (AgeMs(last, now_ms) <= kIdleMs) break;
    map_.erase(oldest);
  }
}

bool HostPairTable::Register(const IpAddr& client, const IpAddr& server, int32_t id, uint64_t now_ms) {
  // Registration removes nothing stale (look-ups do); the bound keeps a
  // thread that only registers within its memory.
  const HostPair key{client, server};
  auto it = map_.find(key);
  if (it == map_.end()) {
    if (map_.size() >= kMaxPairs) {
      map_.erase(map_.begin());
      CountTableEviction("rtmp host pairs");
    }
    it = map_.insert({key, Entry{}});
    if (it == map_.end()) return false;
  }
  it->second.last_use = now_ms;
  it->second.id = id;
  return true;
}

int32_t HostPairTable::Lookup(const IpAddr& client, const IpAddr& server, uint64_t now_ms) {
  // The pair asked for is found and renewed first, then the stale ones go:
  // a look-up of its own pair keeps a pair alive, whatever its age.
  int32_t id = 0;
  auto it = map_.find(HostPair{client, server});
  if (it != map_.end()) {
    it->second.last_use = now_ms;
    id = it->second.id;
  }
  Purge(now_ms);
  return id;
}

}  // namespace zorv
