// IPv4 reassembly: collects the fragments of each datagram of one worker
// thread and, once they cover it, builds the whole datagram behind a fresh
// 20-byte header.
//
// Queues are kept in least-recently-touched order.  A queue goes when its
// datagram completes, after 60 s of capture time without a new fragment
// (Expire), or when the thread's budget of queues or bytes is spent: then
// the least recently touched queues make room for the newest fragment, and
// each is counted (--diag "frag_queues_evicted", --stats).
#pragma once

#include <cstdint>

#include "zorv/lyx/hash_map.h"
#include "zorv/lyx/list.h"
#include "zorv/types.h"

namespace zorv {

class Ipv4Reassembly {
 public:
  using ReleaseFn = PktInfo::ReleaseFn;

  // Addresses and identification as they stand in the header.
  struct FragKey {
    uint32_t src = 0;
    uint32_t dst = 0;
    uint32_t id = 0;
    uint8_t proto = 0;
    bool operator==(const FragKey& o) const {
      return src == o.src && dst == o.dst && id == o.id && proto == o.proto;
    }
  };
  struct FragKeyHash {
    uint32_t operator()(const FragKey& k) const { return k.src + k.dst + k.id + k.proto; }
  };

  struct Fragment {
    const uint8_t* data = nullptr;  // first payload byte inside its copy
    int32_t start = 0;
    int32_t length = 0;
    ReleaseFn release = nullptr;
    void* release_context = nullptr;
    uint32_t bytes = 0;  // what the copy costs the thread's budget
  };

  struct FragQueue {
    lyx::list<Fragment> fragments;  // by start offset, never overlapping; a byte once received is never rewritten
    uint32_t total = 0;             // payload length once the last fragment came
    uint64_t time = 0;              // now() of the latest fragment
    uint64_t bytes = 0;             // copies and nodes held
  };

  struct Stats {
    uint64_t frags_in = 0;
    uint64_t frags_out = 0;
    uint64_t frags_expired = 0;
    uint64_t frags_reassembled = 0;
    uint32_t frag_qmin = 0;
    uint32_t frag_qmax = 0;
    uint32_t frag_memory_errors = 0;
    // Fragments whose bytes overlapped bytes already received: cut to
    // what was new, at the front when they started inside an earlier
    // fragment, at the back when they reached into a later one.
    uint64_t frag_overlaps = 0;
  };

  static constexpr uint64_t kTimeoutMs = 60000;
  // The largest payload a datagram can have behind its 20-byte header.
  static constexpr uint32_t kMaxPayload = 65535 - 20;
  static constexpr uint32_t kDefaultMaxQueues = 4096;
  static constexpr uint64_t kDefaultMaxBytes = uint64_t{16} << 20;

  Ipv4Reassembly() { queues_.set_max_load_factor(0.8f); }
  ~Ipv4Reassembly() { DropAll(false); }
  Ipv4Reassembly(const Ipv4Reassembly&) = delete;
  Ipv4Reassembly& operator=(const Ipv4Reassembly&) = delete;

  // `copy` is a whole fragment (header and payload, total-length bytes)
  // whose header the caller has checked; it is released through `release`
  // whatever happens.  The completed datagram (a thread-local heap block of
  // 20 + payload bytes, freed with murb_free_local), or null.
  uint8_t* Add(const uint8_t* copy, ReleaseFn release, void* release_context);
  // Drops the queues untouched for 60 s or more.
  void Expire();
  // Drops every queue and zeroes the statistics.
  void Clear();

  // The thread's budget: at most this many queues and bytes held.
  void SetLimits(uint32_t max_queues, uint64_t max_bytes) {
    max_queues_ = max_queues ? max_queues : 1;
    max_bytes_ = max_bytes;
  }

  const Stats& stats() const { return stats_; }
  uint64_t queue_count() const { return queues_.size(); }
  uint64_t bytes_held() const { return bytes_; }
  // Queues given up to make room for newer fragments.
  uint64_t queues_evicted() const { return evicted_; }

 private:
  using Map = lyx::hash_map<FragKey, FragQueue, FragKeyHash>;

  void ReleaseFragment(Fragment& f);
  // Releases the queue's fragments (counting them expired when asked) and
  // erases it.
  void DropQueue(Map::iterator it, bool expired);
  void DropAll(bool expired);
  // Makes room for `bytes` more by giving up the least recently touched
  // queues other than `keep`; false when even that is not enough.
  bool MakeRoom(Map::iterator keep, uint64_t bytes);
  // One queue given up for newer fragments: counted here and in the
  // process's table evictions.
  void CountEviction();
  uint8_t* Assemble(const FragKey& key, FragQueue& queue);

  Map queues_;
  Stats stats_;
  uint64_t bytes_ = 0;
  uint64_t evicted_ = 0;
  uint32_t max_queues_ = kDefaultMaxQueues;
  uint64_t max_bytes_ = kDefaultMaxBytes;
};

}  // namespace zorv
