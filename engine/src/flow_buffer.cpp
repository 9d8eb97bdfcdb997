// Flow reassembly and the engine's flow-buffer operations.
#include "zorv/flow_buffer.h"

#include <cmath>
#include <cstring>

#include "flow_internal.h"
#include "zorv/host_services.h"
#include "zorv/memtag_guard.h"
#include "zorv/runtime.h"

namespace zorv {

thread_local uint64_t FlowBuffer::l_bytes_processed = 0;
thread_local uint64_t FlowBuffer::l_bytes_sync_window = 0;
thread_local FlowReader FlowBuffer::l_view_reader;

namespace {

thread_local uint64_t t_reorder_window = FlowBuffer::kReorderWindow;
// A score the tests force on the calling thread's Entropy; -1: none.
thread_local int t_forced_entropy = -1;

uint8_t Fold(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

// Compares n bytes from the offset, walking segments up to End.  The case
// is a template argument so that the plain comparison's loop holds no test
// of it.
template <bool kFold>
int CompareBytes(const FlowBuffer& b, uint64_t offset, const void* bytes, uint64_t n) {
  if (n == 0) return 0;
  if (!bytes) return -1;
  const uint8_t* want = static_cast<const uint8_t*>(bytes);
  uint64_t end = b.End();
  while (n > 0) {
    const uint8_t* have;
    uint64_t avail;
    if (offset >= end || !b.GetSpan(offset, &have, &avail)) return -1;
    if (avail > end - offset) avail = end - offset;
    uint64_t take = avail < n ? avail : n;
    for (uint64_t i = 0; i < take; ++i) {
      uint8_t x = kFold ? Fold(have[i]) : have[i];
      uint8_t y = kFold ? Fold(want[i]) : want[i];
      if (x != y) return x < y ? -1 : 1;
    }
    want += take;
    offset += take;
    n -= take;
  }
  return 0;
}

// Calls run(offset, bytes, count) for each buffered run of [from, limit),
// in order, stepping over flushed bytes; a run that returns false stops.
template <typename Run>
void ForEachRun(const FlowBuffer& b, uint64_t from, uint64_t limit, Run run) {
  while (from < limit) {
    const uint8_t* p;
    uint64_t avail;
    if (from < b.ViewFloor()) {
      from = b.ViewFloor();
      continue;
    }
    if (!b.GetSpan(from, &p, &avail)) {
      const FlowBuffer::SegmentMap::node* n = b.Segments().lower_bound(from);
      if (!n || n->value.first >= limit) return;
      from = n->value.first;
      continue;
    }
    if (avail > limit - from) avail = limit - from;
    if (!run(from, p, avail)) return;
    from += avail;
  }
}

// Expected entropy in bits of n bytes drawn uniformly at random: the entropy
// of the observed frequencies falls short of 8 bits by the collisions that
// n draws from 256 values bring.
double RandomEntropy(uint64_t n) {
  if (n > 4096) return 8.0 - 255.0 / (2.0 * static_cast<double>(n) * std::log(2.0));
  const double p = 1.0 / 256.0;
  double term = std::pow(1.0 - p, static_cast<double>(n));  // P(a value is drawn 0 times)
  double sum = 0;                                           // E[sum of c log2 c] over values
  uint64_t top = n < 200 ? n : 200;
  for (uint64_t j = 1; j <= top; ++j) {
    term *= static_cast<double>(n - j + 1) / static_cast<double>(j) * p / (1.0 - p);
    if (j >= 2) sum += term * static_cast<double>(j) * std::log2(static_cast<double>(j));
  }
  return std::log2(static_cast<double>(n)) - 256.0 * sum / static_cast<double>(n);
}

// RandomEntropy of the short lengths, as worked out the first time this
// thread asked for each: most flows are scored over the same few lengths,
// and each working-out takes up to 200 logarithms.
constexpr uint64_t kKeptRandomEntropies = 4096;
thread_local double t_random_entropy[kKeptRandomEntropies + 1] = {};

double KeptRandomEntropy(uint64_t n) {
  if (n > kKeptRandomEntropies) return RandomEntropy(n);
  double& kept = t_random_entropy[n];
  if (kept == 0) kept = RandomEntropy(n);
  return kept;
}

}  // namespace

uint64_t FlowBuffer::GetReorderWindow() { return t_reorder_window; }
void SetFlowReorderWindow(uint64_t bytes) { t_reorder_window = bytes; }
void ForceEntropyScore(int score) { t_forced_entropy = score >= 0 && score <= 255 ? score : -1; }

FlowBuffer::~FlowBuffer() {
  while (SegmentMap::node* n = segments_.first()) EraseSegment(n);
  murb_free_local(views_.at);
}

void FlowBuffer::EraseSegment(SegmentMap::node* n) {
  FlowSegment& s = n->value.second;
  if (current_ == &s) current_ = nullptr;
  if (s.flags & FlowSegment::kOwnsCopy) murb_free_local(const_cast<uint8_t*>(s.data));
  segments_.erase(n);
}

bool FlowBuffer::Hold(FlowSegment& segment) {
  if (segment.flags & FlowSegment::kOwnsCopy) return true;
  MemTagGuard tag(MemTagGuard::kCategory, kMemFlowHold << 16);
  void* copy = murb_malloc_local(segment.length ? segment.length : 1);
  if (!copy) return false;
  murb_memcpy(copy, segment.data, segment.length);
  segment.data = static_cast<const uint8_t*>(copy);
  segment.flags |= FlowSegment::kOwnsCopy;
  return true;
}

// A segment whose copy fails is removed: it would otherwise point into a
// packet that is freed when the caller returns.
bool FlowBuffer::HoldOrDrop(uint64_t offset) {
  SegmentMap::node* n = segments_.find(offset);
  if (!n) return enabled_;
  if (Hold(n->value.second)) return true;
  EraseSegment(n);
  return false;
}

bool FlowBuffer::Add(const uint8_t* data, uint64_t len, uint64_t offset, const FlowDelivery& delivery) {
  if (!enabled_) return false;
  l_bytes_processed += len;
  MemTagGuard tag(MemTagGuard::kCategory, kMemFlowInsert << 16);
  UpdateStats(len);
  if (len == 0) return true;
  if (!data || offset > kNoLimit - len) return false;
  const uint64_t window = GetReorderWindow();

  if (SegmentMap::node* s = HeldFrom(last_delivered_)) {
    if (window != 0) {
      uint64_t top = segments_.last()->value.second.end();
      if (top > End() && offset + len > top && offset + len - End() > window) return false;
    }
    if (s->value.first == last_delivered_ && !(s->value.second.flags & FlowSegment::kPinned)) Flush();
  }

  // What was delivered already is old.
  if (offset < next_) {
    uint64_t old = next_ - offset;
    if (old >= len) return true;
    data += old;
    offset += old;
    len -= old;
  }

  while (len > 0) {
    // Bytes a held segment covers are not taken twice, also when that
    // segment starts before the piece.
    const SegmentMap::node* cover = FloorNode(offset);
    if (cover && cover->value.second.end() > offset) {
      uint64_t skip = cover->value.second.end() - offset;
      if (skip >= len) return true;
      data += skip;
      offset += skip;
      len -= skip;
      continue;
    }
    SegmentMap::node* s = HeldFrom(offset);
    if (!s || s->value.first >= offset + len) break;
    const uint64_t s_start = s->value.first;
    const uint64_t s_end = s->value.second.end();
    if (s_end >= offset + len) {
      len = s_start - offset;
      break;
    }
    // The piece covers S and reaches beyond it: the part in front of S.
    uint64_t part = s_start - offset;
    if (!segments_.insert(offset, FlowSegment{offset, part, data, 0})) return false;
    if (!Deliver(offset, data, part, delivery)) {
      if (!enabled_) return false;
      l_bytes_sync_window += part;
      enabled_ = HoldOrDrop(offset);
      if (!enabled_) return false;
    }
    if (!enabled_) return false;  // a callback reset the buffer
    uint64_t skip = s_end - offset;
    data += skip;
    offset += skip;
    len -= skip;
  }
  if (len == 0 || segments_.find(offset)) return true;

  // Held bytes stay within the window beyond the contiguous data.
  if (window != 0 && offset > next_ && offset + len - next_ > window) return false;

  SegmentMap::node* n = segments_.insert(offset, FlowSegment{offset, len, data, 0});
  if (!n) return false;
  current_ = &n->value.second;
  bool delivered = Deliver(offset, data, len, delivery);
  current_ = nullptr;
  if (!enabled_) return false;
  if (!delivered) {
    l_bytes_sync_window += len;
    enabled_ = HoldOrDrop(offset);
    return enabled_;
  }
  return true;
}

bool FlowBuffer::Deliver(uint64_t offset, const uint8_t* data, uint64_t len, const FlowDelivery& delivery) {
  if (offset != next_) return false;
  for (;;) {
    ++delivered_count_;
    last_delivered_ = next_;
    next_ = offset + len;
    if (!kept_ && read_position < offset) read_position = offset;
    {
      MemTagGuard tag(MemTagGuard::kWholeTag, MemTag::GetTag() & 0xFFFFu);
      SegmentMap::node* n = segments_.find(last_delivered_);
      current_ = n ? &n->value.second : nullptr;
      delivering_ = true;
      if (delivery.code) delivery.code(delivery.object, offset, data, len, delivery.context);
      delivering_ = false;
      current_ = nullptr;
    }
    if (next_ != offset + len) return false;  // the callback moved the stream
    SegmentMap::node* held = segments_.find(next_);
    if (!held) return true;
    offset = held->value.first;
    data = held->value.second.data;
    len = held->value.second.length;
  }
}

void FlowBuffer::FlushIfReady() {
  if (!enabled_) {
    Reset();
    return;
  }
  if (views_.count != 0) {
    FlushViews();
    return;
  }
  SegmentMap::node* n = segments_.find(last_delivered_);
  if (n && !(n->value.second.flags & FlowSegment::kPinned)) Flush();
}

void FlowBuffer::Flush() {
  SegmentMap::node* n = segments_.first();
  while (n && n->value.second.end() <= next_) {
    SegmentMap::node* after = SegmentMap::next(n);
    EraseSegment(n);
    n = after;
  }
  kept_ = false;
}

void FlowBuffer::Reset() {
  while (SegmentMap::node* n = segments_.first()) EraseSegment(n);
  enabled_ = false;
  kept_ = false;
  synced_in_view_ = false;
  for (uint32_t i = 0; i < views_.count; ++i) views_.at[i].kept = false;
}

bool FlowBuffer::Sync() {
  if (viewing_ || views_.count != 0) return SyncView();
  // A parser that keeps waiting cannot make the buffer grow without end.
  if (read_position < next_ && next_ - read_position > kMaxKept) {
    Reset();
    return false;
  }
  bool ok = true;
  kept_ = false;
  SegmentMap::node* n = segments_.first();
  while (n && n->value.first < next_) {
    SegmentMap::node* after = SegmentMap::next(n);
    FlowSegment& s = n->value.second;
    if (s.end() <= read_position) {
      EraseSegment(n);  // consumed: not needed by the next delivery
    } else if (Hold(s)) {
      s.flags |= FlowSegment::kPinned;
      kept_ = true;
    } else {
      EraseSegment(n);
      enabled_ = false;
      ok = false;
    }
    n = after;
  }
  return ok;
}

// ---- Views ----

FlowBuffer::View* FlowBuffer::FindView(const FlowReader& r) {
  for (uint32_t i = 0; i < views_.count; ++i)
    if (views_.at[i].reader == r) return &views_.at[i];
  return nullptr;
}

void FlowBuffer::EnterStoredView(const FlowReader& r) {
  const View* v = FindView(r);
  if (!v) return;
  stored_view_ = true;
  view_dirty_ = true;
  if (Live(*v)) {
    // The reader's kept bytes, and its read position where it left it.
    floor_ = v->kept_from;
    read_position = v->read_position;
  } else if (!delivering_ || v->read_position > read_position) {
    read_position = v->read_position;
  }
}

void FlowBuffer::StoreView(const FlowReader& r) {
  View* v = FindView(r);
  const bool keeps = synced_in_view_ || (v && Live(*v));
  if (!keeps && read_position == last_delivered_) {
    // Nothing to remember: the next view would start the same way.
    if (v) DropView(r);
  } else {
    if (!v && views_.count == views_.capacity) {
      const uint32_t capacity = views_.capacity ? views_.capacity * 2 : 4;
      MemTagGuard tag(MemTagGuard::kCategory, kMemFlowInsert << 16);
      View* grown = static_cast<View*>(murb_malloc_local(sizeof(View) * capacity));
      if (grown) {
        for (uint32_t i = 0; i < views_.count; ++i) grown[i] = views_.at[i];
        murb_free_local(views_.at);
        views_.at = grown;
        views_.capacity = capacity;
      }
    }
    if (!v && views_.count < views_.capacity) {
      v = &views_.at[views_.count++];
      *v = View{};
      v->reader = r;
    }
    // Without room the reader's next view starts afresh.
    if (v) {
      v->read_position = read_position;
      if (synced_in_view_) {
        v->kept = true;
        v->kept_from = kept_in_view_;
        v->kept_round = delivered_count_;
      }
    }
  }
  // The default view again, for the next reader.
  synced_in_view_ = false;
  stored_view_ = false;
  view_dirty_ = false;
  if (viewing_) {
    read_position = last_delivered_;
    floor_ = DefaultFloor();
  }
}

void FlowBuffer::DropView(const FlowReader& r) {
  View* v = FindView(r);
  if (!v) return;
  *v = views_.at[--views_.count];
}

bool FlowBuffer::SyncView() {
  // The first kept byte: the start of the first segment the reader can see
  // that ends after its read position.
  uint64_t from = read_position < floor_ ? floor_ : read_position;
  if (from < next_ && next_ - from > kMaxKept) {
    Reset();
    return false;
  }
  bool ok = true;
  uint64_t first = next_;
  SegmentMap::node* n = segments_.first();
  while (n && n->value.first < next_) {
    SegmentMap::node* after = SegmentMap::next(n);
    FlowSegment& s = n->value.second;
    if (s.end() > from) {
      if (Hold(s)) {
        s.flags |= FlowSegment::kPinned;
        if (s.offset < first) first = s.offset < floor_ ? floor_ : s.offset;
      } else {
        EraseSegment(n);
        enabled_ = false;
        ok = false;
      }
    }
    n = after;
  }
  if (!ok) return false;
  synced_in_view_ = true;
  view_dirty_ = true;
  kept_in_view_ = first;
  // Outside a view (the buffer's own reader) the keep is stored at once,
  // and the buffer's own read position stays for the next delivery.
  if (!viewing_) {
    StoreView(FlowReader{});
    kept_ = true;
  }
  return true;
}

// After a delivery: the delivered bytes no reader keeps any more are freed,
// and the readers whose keep ended and whose read position is the default
// are forgotten.
void FlowBuffer::FlushViews() {
  uint64_t keep = next_;
  kept_ = false;
  for (uint32_t i = 0; i < views_.count;) {
    View& v = views_.at[i];
    if (Live(v)) {
      if (v.kept_from < keep) keep = v.kept_from;
      if (v.reader == FlowReader{}) kept_ = true;
    } else {
      v.kept = false;
      if (v.read_position == last_delivered_) {
        v = views_.at[--views_.count];
        continue;
      }
    }
    ++i;
  }
  SegmentMap::node* n = segments_.first();
  while (n && n->value.second.end() <= next_ && n->value.first < keep) {
    SegmentMap::node* after = SegmentMap::next(n);
    if (n->value.second.end() <= keep) EraseSegment(n);
    n = after;
  }
}

bool FlowBuffer::Append(const void* data, uint64_t len) {
  if (!enabled_) return false;
  if (len == 0) return true;
  if (!data || next_ > kNoLimit - len) return false;
  MemTagGuard tag(MemTagGuard::kCategory, kMemFlowInsert << 16);
  void* copy = murb_malloc_local(len);
  if (!copy) return false;
  murb_memcpy(copy, data, len);
  bool was_empty = segments_.empty();
  if (!segments_.insert(next_, FlowSegment{next_, len, static_cast<const uint8_t*>(copy), FlowSegment::kOwnsCopy})) {
    murb_free_local(copy);
    return false;
  }
  if (was_empty) {
    last_delivered_ = next_;
    if (read_position < next_) read_position = next_;
  }
  next_ += len;
  return true;
}

void FlowBuffer::UpdateStats(uint64_t len) {
  uint64_t t = now();
  if (packets_ == 0) first_ms_ = t;
  last_ms_ = t;
  ++packets_;
  bytes_ += len;
}

uint64_t FlowBuffer::AvgPktsPerSecond() const {
  uint64_t ms = last_ms_ > first_ms_ ? last_ms_ - first_ms_ : 0;
  if (ms == 0) return packets_;
  return static_cast<uint64_t>(static_cast<unsigned __int128>(packets_) * 1000 / ms);
}

uint64_t FlowBuffer::AvgBitsPerSecond() const {
  uint64_t ms = last_ms_ > first_ms_ ? last_ms_ - first_ms_ : 0;
  unsigned __int128 bits = static_cast<unsigned __int128>(bytes_) * 8;
  if (ms == 0) return static_cast<uint64_t>(bits);
  return static_cast<uint64_t>(bits * 1000 / ms);
}

int FlowBuffer::Compare(uint64_t offset, const void* bytes, uint64_t n) const {
  return CompareBytes<false>(*this, offset, bytes, n);
}

int FlowBuffer::CaseCompare(uint64_t offset, const void* bytes, uint64_t n) const {
  return CompareBytes<true>(*this, offset, bytes, n);
}

int FlowBuffer::ReverseCompare(uint64_t last, const void* bytes, uint64_t n) const {
  if (n == 0) return 0;
  if (n - 1 > last) return -1;
  return CompareBytes<false>(*this, last - (n - 1), bytes, n);
}

uint64_t FlowBuffer::Find(uint64_t from, uint8_t byte, uint64_t to) const {
  const uint64_t end = End();
  uint64_t hit = end;
  ForEachRun(*this, from, to < end ? to : end, [&](uint64_t at, const uint8_t* p, uint64_t n) {
    const void* found = std::memchr(p, byte, n);
    if (!found) return true;
    hit = at + static_cast<uint64_t>(static_cast<const uint8_t*>(found) - p);
    return false;
  });
  return hit;
}

uint64_t FlowBuffer::Find(uint64_t from, const void* bytes, uint64_t n, uint64_t to) const {
  const uint64_t end = End();
  const uint64_t limit = to < end ? to : end;
  if (n == 0 || !bytes) return end;
  const uint8_t first = *static_cast<const uint8_t*>(bytes);
  while (from < limit && limit - from >= n) {
    uint64_t at = Find(from, first, limit - n + 1);
    if (at >= limit || limit - at < n) break;
    if (Compare(at, bytes, n) == 0) return at;
    from = at + 1;
  }
  return end;
}

uint8_t FlowBuffer::Entropy(uint64_t from, uint64_t to) const {
  if (t_forced_entropy >= 0) return static_cast<uint8_t>(t_forced_entropy);
  const uint64_t end = End();
  const uint64_t limit = to < end ? to : end;
  uint64_t counts[256] = {};
  uint64_t total = 0;
  ForEachRun(*this, from, limit, [&](uint64_t, const uint8_t* p, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) ++counts[p[i]];
    total += n;
    return true;
  });
  if (total < 2) return 0;
  // The byte values of a short piece mostly share a few counts (1, 2, 3):
  // each count's term is worked out once, and the terms are summed in the
  // order of the byte values as before, so the score is the same to the bit.
  constexpr uint64_t kTermsKept = 64;
  double terms[kTermsKept];
  uint64_t known = 0;  // bit c: terms[c] is worked out
  double bits = 0;
  for (uint64_t c : counts) {
    if (c == 0) continue;
    if (c < kTermsKept && (known >> c & 1)) {
      bits -= terms[c];
      continue;
    }
    double q = static_cast<double>(c) / static_cast<double>(total);
    double term = q * std::log2(q);
    if (c < kTermsKept) {
      terms[c] = term;
      known |= uint64_t{1} << c;
    }
    bits -= term;
  }
  double ratio = bits / KeptRandomEntropy(total);
  if (ratio > 1) ratio = 1;
  if (ratio <= 0) return 0;
  double score = 255.0 * std::pow(ratio, 16);
  return static_cast<uint8_t>(score + 0.5);
}

}  // namespace zorv
