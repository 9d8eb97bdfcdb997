#include "client_cache.h"

#include "framework/entry_age.h"

namespace zorv::ultrasurf {

namespace {

constexpr float kMaxLoadFactor = 0.8f;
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
    if (AgeMs(oldest->second, now) < kClientIdleMs) break;
    entries_.erase(oldest);
  }
  last_purge_ = now;
}

void ClientCache::set_limit(uint64_t limit) { limit_ = limit; }

bool ClientCache::Touch(const IpAddr& client, uint64_t now) {
  Purge(now);
  auto it = entries_.find(client);
  if (it == entries_.end()) return false;
  it->second = LatestStamp(it->second, now);
  return true;
}

void ClientCache::Learn(const IpAddr& client, uint64_t now) {
  Purge(now);
  auto it = entries_.find(client);
  if (it != entries_.end()) {
    it->second = LatestStamp(it->second, now);
    return;
  }
  while (!entries_.empty() && entries_.size() >= limit_) entries_.erase(entries_.begin());
  if (limit_ == 0) return;
  entries_.insert(lyx::pair<IpAddr, uint64_t>(client, now));
}

}  // namespace zorv::ultrasurf
