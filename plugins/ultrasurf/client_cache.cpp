#include "client_cache.h"

#include <algorithm>

namespace zorv::ultrasurf {

namespace {

constexpr float kMaxLoadFactor = 0.8f;

// Whether a client last seen at `seen` is idle at `now`.  A replicated
// client is learnt at the time it was posted, which can lie before this
// worker's own sightings: times are not in order along the cache, so a
// touch checks the idleness itself (the purge stops at the first young
// entry), and a sighting never makes an entry older.
bool Idle(uint64_t seen, uint64_t now) { return now >= seen && now - seen >= kClientIdleMs; }
constexpr uint32_t kRehashSteps = 100;

}  // namespace

ClientCache::ClientCache() {
  entries_.set_max_load_factor(kMaxLoadFactor);
  entries_.set_step_limit(kRehashSteps);
}

void ClientCache::Purge(uint64_t now) {
  if (!purged_once_) {
    // The first call starts the clock of the purges.
    purged_once_ = true;
    last_purge_ = now;
    return;
  }
  if (now < last_purge_ + kClientPurgeIntervalMs) return;
  while (!entries_.empty()) {
    auto oldest = entries_.begin();
    if (now < oldest->second || now - oldest->second < kClientIdleMs) break;
    entries_.erase(oldest);
  }
  last_purge_ = now;
}

void ClientCache::set_limit(uint64_t limit) {
  limit_ = limit;
  while (!entries_.empty() && entries_.size() > limit_) entries_.erase(entries_.begin());
}

bool ClientCache::Touch(const IpAddr& client, uint64_t now) {
  Purge(now);
  auto it = entries_.find(client);
  if (it == entries_.end()) return false;
  if (Idle(it->second, now)) {
    entries_.erase(it);
    return false;
  }
  it->second = std::max(it->second, now);
  return true;
}

void ClientCache::Learn(const IpAddr& client, uint64_t now) {
  Purge(now);
  auto it = entries_.find(client);
  if (it != entries_.end()) {
    it->second = Idle(it->second, now) ? now : std::max(it->second, now);
    return;
  }
  while (!entries_.empty() && entries_.size() >= limit_) entries_.erase(entries_.begin());
  if (limit_ == 0) return;
  entries_.insert(lyx::pair<IpAddr, uint64_t>(client, now));
}

}  // namespace zorv::ultrasurf
