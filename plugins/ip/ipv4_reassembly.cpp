#include "ipv4_reassembly.h"

#include "zorv/murb_c.h"
#include "zorv/runtime.h"

namespace zorv {
namespace {

uint16_t ReadBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

constexpr uint16_t kMoreFragments = 0x2000;
constexpr uint16_t kOffsetMask = 0x1FFF;
constexpr uint32_t kNodeBytes = sizeof(lyx::list_node<Ipv4Reassembly::Fragment>);

}  // namespace

void Ipv4Reassembly::ReleaseFragment(Fragment& f) {
  bytes_ -= f.bytes;
  ++stats_.frags_out;
  if (f.release) f.release(f.release_context);
  f.release = nullptr;
}

void Ipv4Reassembly::DropQueue(Map::iterator it, bool expired) {
  FragQueue& q = it->second;
  while (!q.fragments.empty()) {
    auto f = q.fragments.begin();
    if (expired) ++stats_.frags_expired;
    ReleaseFragment(*f);
    q.fragments.erase(f);
  }
  queues_.erase(it);
}

void Ipv4Reassembly::DropAll(bool expired) {
  while (!queues_.empty()) DropQueue(queues_.begin(), expired);
}

void Ipv4Reassembly::Expire() {
  uint64_t t = now();
  while (!queues_.empty()) {
    uint64_t touched = queues_.begin()->second.time;
    // A clock that went back leaves the queue alone.
    if (t < touched || t - touched < kTimeoutMs) break;
    DropQueue(queues_.begin(), true);
  }
}

void Ipv4Reassembly::CountEviction() {
  ++evicted_;
  CountTableEviction("ip reassembly queues");
}

void Ipv4Reassembly::Clear() {
  DropAll(true);
  stats_ = Stats();
  evicted_ = 0;
}

bool Ipv4Reassembly::MakeRoom(Map::iterator keep, uint64_t bytes) {
  while (bytes_ + bytes > max_bytes_) {
    Map::iterator oldest = queues_.begin();
    if (oldest == keep) oldest = ++queues_.begin();
    if (oldest == queues_.end()) return false;
    DropQueue(oldest, false);
    CountEviction();
  }
  return true;
}

uint8_t* Ipv4Reassembly::Add(const uint8_t* copy, ReleaseFn release, void* release_context) {
  ++stats_.frags_in;
  auto drop_copy = [&] {
    ++stats_.frags_out;
    if (release) release(release_context);
    return nullptr;
  };
  if (!copy) return drop_copy();

  const uint32_t l = 4u * (copy[0] & 0x0F);
  const uint32_t n = ReadBe16(copy + 2);
  if (l < 20 || n < l) return drop_copy();  // the caller checks this; never trust it

  FragKey key;
  uint16_t id = 0;
  murb_memcpy(&key.src, copy + 12, 4);
  murb_memcpy(&key.dst, copy + 16, 4);
  murb_memcpy(&id, copy + 4, 2);
  key.id = id;
  key.proto = copy[9];

  const uint16_t flags_offset = ReadBe16(copy + 6);
  const bool more = (flags_offset & kMoreFragments) != 0;
  const int32_t start = 8 * static_cast<int32_t>(flags_offset & kOffsetMask);
  int32_t end = start + static_cast<int32_t>(n - l);

  Map::iterator it = queues_.find(key);
  // A datagram that cannot fit behind its header is an attack, not data:
  // its queue goes with it.
  if (end > static_cast<int32_t>(kMaxPayload)) {
    if (it != queues_.end()) DropQueue(it, false);
    return drop_copy();
  }
  if (it == queues_.end()) {
    while (queues_.size() >= max_queues_ && !queues_.empty()) {
      DropQueue(queues_.begin(), false);
      CountEviction();
    }
    it = queues_.insert({key, FragQueue()});
    if (it == queues_.end()) return drop_copy();
  }
  FragQueue& q = it->second;
  q.time = now();

  if (more) end &= ~7;

  // The queued fragment at or before our start keeps its bytes; we begin
  // where it ends.
  auto pos = q.fragments.begin();
  auto pred = q.fragments.end();
  for (; pos != q.fragments.end() && pos->start <= start; ++pos) pred = pos;
  int32_t new_start = start;
  if (pred != q.fragments.end() && pred->start + pred->length > new_start) new_start = pred->start + pred->length;
  // One that reaches into the next queued fragment would rewrite bytes
  // already received (the overlap that rewrites a transport header after
  // it was seen): it is cut to end where that fragment begins, so that the
  // first bytes received at every offset are the ones reassembled.  What
  // it held beyond that fragment is not kept; other fragments must bring it.
  int32_t new_end = end;
  if (pos != q.fragments.end() && pos->start < new_end) new_end = pos->start;
  if (new_start > start || new_end < end) ++stats_.frag_overlaps;

  bool total_changed = false;
  if (!more) {
    total_changed = q.total != static_cast<uint32_t>(end);
    q.total = static_cast<uint32_t>(end);
  }

  bool queued = false;
  if (new_start < new_end) {
    Fragment f;
    f.data = copy + l + (new_start - start);
    f.start = new_start;
    f.length = new_end - new_start;
    f.release = release;
    f.release_context = release_context;
    f.bytes = n + kNodeBytes;
    if (!MakeRoom(it, f.bytes) || q.fragments.insert(pos, f) == q.fragments.end()) {
      drop_copy();
      DropQueue(it, false);
      return nullptr;
    }
    q.bytes += f.bytes;
    bytes_ += f.bytes;
    queued = true;
  } else {
    drop_copy();
  }

  if (q.total == 0 || (!queued && !total_changed)) return nullptr;
  uint32_t expected = 0;
  for (const Fragment& f : q.fragments) {
    if (static_cast<uint32_t>(f.start) != expected) return nullptr;
    expected += static_cast<uint32_t>(f.length);
  }
  if (expected != q.total) return nullptr;

  uint8_t* datagram = Assemble(key, q);
  DropQueue(it, false);
  return datagram;
}

uint8_t* Ipv4Reassembly::Assemble(const FragKey& key, FragQueue& q) {
  const uint32_t total = q.total;
  uint8_t* d = static_cast<uint8_t*>(murb_malloc_local(20 + total));
  if (!d) {
    ++stats_.frag_memory_errors;
    return nullptr;
  }
  if (stats_.frag_qmax == 0) {
    stats_.frag_qmin = stats_.frag_qmax = total;
  } else {
    if (total < stats_.frag_qmin) stats_.frag_qmin = total;
    if (total > stats_.frag_qmax) stats_.frag_qmax = total;
  }
  const uint32_t length = 20 + total;
  const uint16_t id = static_cast<uint16_t>(key.id);
  d[0] = 0x45;
  d[1] = 0;
  d[2] = static_cast<uint8_t>(length >> 8);
  d[3] = static_cast<uint8_t>(length);
  murb_memcpy(d + 4, &id, 2);
  d[6] = 0;
  d[7] = 0;
  d[8] = 0x80;
  d[9] = key.proto;
  d[10] = 0;
  d[11] = 0;
  murb_memcpy(d + 12, &key.src, 4);
  murb_memcpy(d + 16, &key.dst, 4);
  while (!q.fragments.empty()) {
    auto f = q.fragments.begin();
    murb_memcpy(d + 20 + f->start, f->data, static_cast<size_t>(f->length));
    q.bytes -= f->bytes;
    ReleaseFragment(*f);
    ++stats_.frags_reassembled;
    q.fragments.erase(f);
  }
  return d;
}

}  // namespace zorv
