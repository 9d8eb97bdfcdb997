// The published-application titles of one worker thread, keyed by the
// (client, server) address pair of the web connection that fetched the
// ICA file.  A title lives kIdleMs after it was last stored or found: each
// look-up renews its own pair's title, then drops the titles idle longer;
// storing drops none.  The table holds at most kMaxTitles, the least
// recently used giving way to a new one.
#pragma once

#include <cstdint>

#include "zorv/lyx/hash_map.h"
#include "zorv/lyx/string.h"
#include "zorv/types.h"

namespace zorv::citrix {

struct TitleKey {
  IpAddr client;
  IpAddr server;
  bool operator==(const TitleKey& o) const { return client == o.client && server == o.server; }
};

// The sum of the key's eight 32-bit words.
struct TitleKeyHash {
  uint32_t operator()(const TitleKey& k) const {
    const uint64_t words[4] = {k.client.hi, k.client.lo, k.server.hi, k.server.lo};
    uint32_t sum = 0;
    for (uint64_t w : words) sum += static_cast<uint32_t>(w) + static_cast<uint32_t>(w >> 32);
    return sum;
  }
};

class TitleTable {
 public:
  static constexpr uint64_t kIdleMs = 30000;
  static constexpr uint64_t kMaxTitles = 4096;

  // Stores or renews the pair's title at `now_ms`; false for an empty
  // title or when memory runs out.
  bool Store(const IpAddr& client, const IpAddr& server, const char* title, uint64_t length, uint64_t now_ms);
  // The pair's title (renewed), then the stale ones dropped; empty when
  // absent.
  lyx::string Find(const IpAddr& client, const IpAddr& server, uint64_t now_ms);
  uint64_t size() const { return map_.size(); }

 private:
  struct Entry {
    uint64_t stamp = 0;
    lyx::string title;
  };
  // Drops the titles idle for more than kIdleMs, oldest first.
  void Expire(uint64_t now_ms);

  lyx::hash_map<TitleKey, Entry, TitleKeyHash> map_;
};

}  // namespace zorv::citrix
