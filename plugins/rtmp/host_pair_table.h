// The host-pair registry of one worker thread: (client, server) address
// pairs that other plug-ins register with the protocol the RTMP connection
// between them is to be pushed.  A pair lives while it is registered or
// looked up at least once every kIdleMs; every look-up renews its own pair,
// then drops the stale ones, and the table holds at most kMaxPairs, the
// least recently used giving way to a new one.
#pragma once

#include <cstdint>

#include "zorv/lyx/hash_map.h"
#include "zorv/types.h"

namespace zorv {

struct HostPair {
  IpAddr client;
  IpAddr server;
  bool operator==(const HostPair& o) const { return client == o.client && server == o.server; }
};

// The sum of the pair's eight 32-bit words.
struct HostPairHash {
  uint32_t operator()(const HostPair& k) const {
    const uint64_t words[4] = {k.client.hi, k.client.lo, k.server.hi, k.server.lo};
    uint32_t sum = 0;
    for (uint64_t w : words) sum += static_cast<uint32_t>(w) + static_cast<uint32_t>(w >> 32);
    return sum;
  }
};

class HostPairTable {
 public:
  static constexpr uint64_t kIdleMs = 60000;
  static constexpr uint64_t kMaxPairs = 32768;

  // Stores or renews the pair with its id at `now_ms`; false when memory
  // runs out (earlier pairs stay).
  bool Register(const IpAddr& client, const IpAddr& server, int32_t id, uint64_t now_ms);
  // The id of the pair (renewed), 0 when it is absent; then the pairs not
  // used for more than kIdleMs are dropped.
  int32_t Lookup(const IpAddr& client, const IpAddr& server, uint64_t now_ms);
  uint64_t size() const { return map_.size(); }

 private:
  struct Entry {
    uint64_t last_use = 0;
    int32_t id = 0;
  };
  // Drops the pairs not used for more than kIdleMs, oldest first.
  void Purge(uint64_t now_ms);

  lyx::hash_map<HostPair, Entry, HostPairHash> map_;
};

}  // namespace zorv
