// Reassembly of IPv6 fragments.  Each packet being rebuilt has one growing
// buffer: the fixed header of its first fragment sits just before payload
// byte 0, and every fragment's data is copied straight to its final place.
// The gaps still missing are kept as a list of hole descriptors written
// into the gaps themselves.  One per worker thread; queues are bounded in
// number and bytes (the least recently touched go first) and end 60000 ms
// after their last fragment on the capture clock.
#pragma once

#include <cstdint>

#include "zorv/lyx/buffer.h"
#include "zorv/lyx/hash_map.h"
#include "zorv/types.h"

namespace zorv {

struct Frag6Key {
  IpAddr src;
  IpAddr dst;
  uint64_t id = 0;  // the fragment header's identification, bytes as in the packet
  uint8_t next_header = 0;

  bool operator==(const Frag6Key& o) const {
    return src == o.src && dst == o.dst && id == o.id && next_header == o.next_header;
  }
};

struct Frag6KeyHash {
  uint32_t operator()(const Frag6Key& k) const {
    const uint64_t words[4] = {k.src.hi, k.src.lo, k.dst.hi, k.dst.lo};
    uint32_t sum = 0;
    for (uint64_t w : words) sum += static_cast<uint32_t>(w) + static_cast<uint32_t>(w >> 32);
    return sum + static_cast<uint32_t>(k.id) + k.next_header;
  }
};

struct Frag6Queue {
  static constexpr uint32_t kBase = 128;
  static constexpr uint32_t kOpenEnd = 0x20000;  // total end until the last fragment is in

  Frag6Queue() = default;
  // The map copies only fresh queues into its nodes: a copy takes the
  // offsets, never the bytes.
  Frag6Queue(const Frag6Queue& o)
      : start(o.start), base(o.base), hole_head(o.hole_head), total_end(o.total_end), time(o.time),
        data_end(o.data_end) {}
  Frag6Queue& operator=(const Frag6Queue&) = delete;

  uint32_t start = kBase - 40;
  uint32_t base = kBase;
  lyx::buffer<char> buffer;
  uint32_t hole_head = kBase;
  uint32_t total_end = kOpenEnd;
  uint64_t time = 0;
  uint32_t data_end = kBase;  // one past the highest byte received
};

class Ipv6Reassembly {
 public:
  static constexpr uint64_t kTimeoutMs = 60000;
  static constexpr uint32_t kInitialBytes = 2048;
  static constexpr uint32_t kMaxPayload = 65535;
  static constexpr uint64_t kDefaultMaxQueues = 4096;
  static constexpr uint64_t kDefaultMaxBytes = uint64_t{16} << 20;

  // A packet rebuilt by the fragment that completed it: `bytes` owns the
  // block, the packet is `length` bytes from `start`.
  struct Rebuilt {
    lyx::buffer<char> bytes;
    uint32_t start = 0;
    uint32_t length = 0;
  };

  Ipv6Reassembly();
  ~Ipv6Reassembly() { Clear(); }
  Ipv6Reassembly(const Ipv6Reassembly&) = delete;
  Ipv6Reassembly& operator=(const Ipv6Reassembly&) = delete;

  // The fragment header is at h + pos and `e` data bytes follow it, all
  // inside the caller's checked bytes.  False when the fragment is refused
  // (misaligned, overlapping, duplicate, conflicting with the last fragment,
  // beyond 65535 payload bytes, or no memory); the caller drops the queue.
  // True otherwise; when the fragment completed the packet, `out` takes it
  // and the queue leaves the table (length 0 while incomplete).
  bool Add(const uint8_t* h, uint32_t pos, uint32_t e, Rebuilt& out);
  // Erases the queue of the header's addresses and next header (byte 6)
  // with this identification; nothing when absent.
  void Drop(const uint8_t* h, uint64_t id);
  void Drop(const Frag6Key& key);
  // Erases the queues untouched for 60000 ms or more at `now_ms`.
  void Expire(uint64_t now_ms);
  void Clear();

  uint64_t queue_count() const { return queues_.size(); }
  uint64_t bytes() const { return bytes_; }
  void set_limits(uint64_t max_queues, uint64_t max_bytes) {
    max_queues_ = max_queues ? max_queues : 1;
    max_bytes_ = max_bytes;
  }

  static Frag6Key KeyOf(const uint8_t* h, uint64_t id, uint8_t next_header);
  // The key of the fragment whose header is at h + pos.
  static Frag6Key FragmentKey(const uint8_t* h, uint32_t pos);

 private:
  using Map = lyx::hash_map<Frag6Key, Frag6Queue, Frag6KeyHash>;

  bool Insert(Frag6Queue& q, const uint8_t* data, uint32_t off, uint32_t len);
  bool Grow(Frag6Queue& q, uint64_t need);
  // Erases the least recently touched queue unless it is `keep`.
  bool EvictOldest(const Frag6Queue* keep);
  void EraseQueue(Map::iterator it);

  Map queues_;
  uint64_t bytes_ = 0;
  uint64_t max_queues_ = kDefaultMaxQueues;
  uint64_t max_bytes_ = kDefaultMaxBytes;
};

}  // namespace zorv
