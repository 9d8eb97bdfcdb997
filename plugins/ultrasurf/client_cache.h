// The learnt Ultrasurf clients of one worker thread: address to the time
// of its last sighting, in least-recently-used order, bounded by a limit
// and aged out after half an hour without a hit.
#pragma once

#include <cstdint>

#include "zorv/lyx/hash_map.h"
#include "zorv/lyx/key_functors.h"
#include "zorv/types.h"

namespace zorv::ultrasurf {

inline constexpr uint64_t kDefaultTableLimit = 2048;
inline constexpr uint64_t kClientIdleMs = 30 * 60 * 1000;
inline constexpr uint64_t kClientPurgeIntervalMs = 5000;

class ClientCache {
 public:
  ClientCache();

  // After the purge, a known client: its time becomes `now`.  False for an
  // unknown one.
  bool Touch(const IpAddr& client, uint64_t now);
  // Refreshes a known client, otherwise evicts the least recently used
  // while the cache is full and inserts it.
  void Learn(const IpAddr& client, uint64_t now);

  // A lower limit takes effect at the next Learn, which evicts down to it.
  void set_limit(uint64_t limit);
  uint64_t limit() const { return limit_; }
  uint64_t size() const { return entries_.size(); }

 private:
  // At most every five seconds: drops the clients idle for half an hour.
  void Purge(uint64_t now);

  lyx::hash_map<IpAddr, uint64_t> entries_;
  uint64_t limit_ = kDefaultTableLimit;
  uint64_t last_purge_ = 0;
  bool purged_once_ = false;
};

}  // namespace zorv::ultrasurf
