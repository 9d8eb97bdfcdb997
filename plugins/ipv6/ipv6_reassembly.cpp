#include "ipv6_reassembly.h"

#include "framework/entry_age.h"
#include "zorv/murb_c.h"
#include "zorv/runtime.h"

namespace zorv {
namespace {

struct Hole {
  uint32_t last;
  uint32_t next;
};

Hole ReadHole(const lyx::buffer<char>& b, uint64_t at) {
  Hole h;
  murb_memcpy(&h, b.data() + at, sizeof h);
  return h;
}

void WriteHole(lyx::buffer<char>& b, uint64_t at, Hole h) { murb_memcpy(b.data() + at, &h, sizeof h); }

}  // namespace

Ipv6Reassembly::Ipv6Reassembly() {
  queues_.set_max_load_factor(0.8f);
  queues_.set_step_limit(100);
}

Frag6Key Ipv6Reassembly::KeyOf(const uint8_t* h, uint64_t id, uint8_t next_header) {
  Frag6Key k;
  k.src = IpAddr::FromIpv6(h + 8);
  k.dst = IpAddr::FromIpv6(h + 24);
  k.id = id;
  k.next_header = next_header;
  return k;
}

Frag6Key Ipv6Reassembly::FragmentKey(const uint8_t* h, uint32_t pos) {
  uint32_t id_bytes = 0;
  murb_memcpy(&id_bytes, h + pos + 4, 4);
  return KeyOf(h, id_bytes, h[pos]);
}

void Ipv6Reassembly::EraseQueue(Map::iterator it) {
  bytes_ -= it->second.buffer.size();
  queues_.erase(it);
}

bool Ipv6Reassembly::EvictOldest(const Frag6Queue* keep) {
  Map::iterator oldest = queues_.begin();
  if (oldest == queues_.end() || &oldest->second == keep) return false;
  EraseQueue(oldest);
  return true;
}

void Ipv6Reassembly::Drop(const Frag6Key& key) {
  Map::iterator it = queues_.find(key);
  if (it != queues_.end()) EraseQueue(it);
}

void Ipv6Reassembly::Drop(const uint8_t* h, uint64_t id) { Drop(KeyOf(h, id, h[6])); }

void Ipv6Reassembly::Expire(uint64_t now_ms) {
  while (!queues_.empty()) {
    Map::iterator oldest = queues_.begin();
    if (AgeMs(oldest->second.time, now_ms) < kTimeoutMs) break;
    EraseQueue(oldest);
  }
}

void Ipv6Reassembly::Clear() {
  while (!queues_.empty()) EraseQueue(queues_.begin());
  queues_.clear();
}

bool Ipv6Reassembly::Grow(Frag6Queue& q, uint64_t need) {
  const uint64_t have = q.buffer.size();
  if (have >= need) return true;
  const uint64_t want = need > 2 * have ? need : 2 * have;
  while (bytes_ - have + want > max_bytes_)
    if (!EvictOldest(&q)) return false;
  if (!q.buffer.resize(want)) return false;
  bytes_ += want - have;
  return true;
}

bool Ipv6Reassembly::Insert(Frag6Queue& q, const uint8_t* data, uint32_t off, uint32_t len) {
  const uint64_t first = uint64_t{q.base} + off;
  const uint64_t last = first + len - 1;
  if (len == 0 || off % 8 != 0) return false;
  if (len % 8 != 0 && uint64_t{off} + len != uint64_t{q.total_end} - q.base) return false;
  if (first + len > q.total_end) return false;
  if (!Grow(q, first + len + sizeof(Hole))) return false;

  // The hole the data falls into.
  bool found = false;
  uint64_t prev = 0;
  bool has_prev = false;
  uint64_t at = q.hole_head;
  Hole hole{};
  while (at < q.total_end) {
    if (at + sizeof(Hole) > q.buffer.size()) return false;
    hole = ReadHole(q.buffer, at);
    if (first <= hole.last && last >= at) {
      found = true;
      break;
    }
    if (hole.next <= at) return false;  // the list only ever moves forward
    prev = at;
    has_prev = true;
    at = hole.next;
  }
  // Data that does not lie wholly inside one hole overlaps what is there.
  if (!found || first < at || last > hole.last) return false;

  uint32_t next = hole.next;
  if (last < hole.last && last + 1 < q.total_end) {
    WriteHole(q.buffer, last + 1, Hole{hole.last, hole.next});
    next = static_cast<uint32_t>(last + 1);
  }
  if (first > at) {
    WriteHole(q.buffer, at, Hole{static_cast<uint32_t>(first - 1), next});
  } else if (has_prev) {
    Hole p = ReadHole(q.buffer, prev);
    p.next = next;
    WriteHole(q.buffer, prev, p);
  } else {
    q.hole_head = next;
  }
  murb_memcpy(q.buffer.data() + first, data, len);
  if (first + len > q.data_end) q.data_end = static_cast<uint32_t>(first + len);
  return true;
}

bool Ipv6Reassembly::Add(const uint8_t* h, uint32_t pos, uint32_t e, Rebuilt& out) {
  const uint8_t* fh = h + pos;
  const Frag6Key key = FragmentKey(h, pos);

  Map::iterator it = queues_.find(key);
  if (it == queues_.end()) {
    while (queues_.size() >= max_queues_ || bytes_ + kInitialBytes > max_bytes_)
      if (!EvictOldest(nullptr)) break;
    if (queues_.size() >= max_queues_ || bytes_ + kInitialBytes > max_bytes_) return false;
    it = queues_.insert(lyx::pair<Frag6Key, Frag6Queue>(key, Frag6Queue()));
    if (it == queues_.end()) return false;
    Frag6Queue& fresh = it->second;
    if (!fresh.buffer.resize(kInitialBytes)) {
      queues_.erase(it);
      return false;
    }
    bytes_ += kInitialBytes;
    WriteHole(fresh.buffer, fresh.base, Hole{Frag6Queue::kOpenEnd, Frag6Queue::kOpenEnd});
    fresh.hole_head = fresh.base;
    murb_memcpy(fresh.buffer.data() + fresh.start, h, 40);
    fresh.buffer.data()[fresh.start + 6] = static_cast<char>(fh[0]);
  }
  Frag6Queue& q = it->second;
  q.time = now();

  const uint32_t off = ((uint32_t{fh[2]} << 8) | fh[3]) & 0xFFF8u;
  const bool more = (fh[3] & 1) != 0;
  if (uint64_t{off} + e > kMaxPayload) return false;
  if (!more) {
    const uint32_t end = q.base + off + e;
    // A second "last" fragment, or one that ends before data already
    // received, would cut the packet short.
    if (q.total_end != Frag6Queue::kOpenEnd && q.total_end != end) return false;
    if (end < q.data_end) return false;
    q.total_end = end;
  }
  if (!Insert(q, fh + 8, off, e)) return false;
  if (q.hole_head < q.total_end) return true;

  const uint32_t payload = q.total_end - q.start - 40;
  q.buffer.data()[q.start + 4] = static_cast<char>(payload >> 8);
  q.buffer.data()[q.start + 5] = static_cast<char>(payload);
  out.start = q.start;
  out.length = q.total_end - q.start;
  bytes_ -= q.buffer.size();
  out.bytes = static_cast<lyx::buffer<char>&&>(q.buffer);
  queues_.erase(it);
  return true;
}

}  // namespace zorv
