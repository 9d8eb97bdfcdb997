#include "peer_table.h"

#include "framework/learnt_address.h"
#include "zorv/lyx/alloc.h"
#include "zorv/memtag_guard.h"
#include "zorv/murb_c.h"
#include "zorv/prefetch.h"

namespace zorv {
namespace {

// The record as it lies in an event payload.
constexpr uint32_t kRecordSize = sizeof(PeerRecord);

void PutBigEndian(uint8_t* p, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

uint64_t BigEndian(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

uint32_t SerializedPeerSize(uint32_t memory_size) {
  return memory_size == 0 ? kPeerWireSize : memory_size / kRecordSize * kPeerWireSize;
}

uint32_t DeserializedPeerSize(uint32_t wire_size) {
  return wire_size == 0 ? kRecordSize : wire_size / kPeerWireSize * kRecordSize;
}

bool SerializePeers(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  const uint32_t n = input_size / kRecordSize;
  if (!input || !output || output_size / kPeerWireSize < n) return false;
  const auto* in = static_cast<const uint8_t*>(input);
  auto* out = static_cast<uint8_t*>(output);
  for (uint32_t i = 0; i < n; ++i, in += kRecordSize, out += kPeerWireSize) {
    PeerRecord r;
    murb_memcpy(&r, in, kRecordSize);
    r.address.ToBytes(out);
    PutBigEndian(out + 16, r.port, 2);
    out[18] = r.transport;
    PutBigEndian(out + 19, static_cast<uint32_t>(r.protocol_id), 4);
  }
  return true;
}

bool DeserializePeers(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  const uint32_t n = input_size / kPeerWireSize;
  if (!input || !output || output_size / kRecordSize < n) return false;
  const auto* in = static_cast<const uint8_t*>(input);
  auto* out = static_cast<uint8_t*>(output);
  for (uint32_t i = 0; i < n; ++i, in += kPeerWireSize, out += kRecordSize) {
    PeerRecord r;
    r.address = IpAddr::FromIpv6(in);
    r.port = static_cast<uint16_t>(BigEndian(in + 16, 2));
    r.transport = in[18];
    r.protocol_id = static_cast<int32_t>(static_cast<uint32_t>(BigEndian(in + 19, 4)));
    murb_memcpy(out, &r, kRecordSize);
  }
  return true;
}

bool IsLearnablePeer(const IpAddr& address, uint16_t port) { return port != 0 && IsLearnableAddress(address); }

uint32_t PeerKeyHash(const PeerKey& k) {
  uint64_t h = k.address.hi * 0x9E3779B97F4A7C15ull ^ k.address.lo;
  h ^= (uint64_t{k.port} << 8 | k.transport) << 40;
  // The finaliser of MurmurHash3.
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  return static_cast<uint32_t>(h ^ (h >> 33));
}

PeerTable::~PeerTable() {
  local_container_alloc<Entry>::deallocate(entries_);
  local_container_alloc<Slot>::deallocate(slots_);
}

void PeerTable::Unlink(uint32_t e) {
  Entry& x = entries_[e];
  (x.older == kNone ? oldest_ : entries_[x.older].newer) = x.newer;
  (x.newer == kNone ? newest_ : entries_[x.newer].older) = x.older;
  x.older = x.newer = kNone;
}

void PeerTable::LinkNewest(uint32_t e) {
  Entry& x = entries_[e];
  x.older = newest_;
  x.newer = kNone;
  (newest_ == kNone ? oldest_ : entries_[newest_].newer) = e;
  newest_ = e;
}

uint32_t PeerTable::Find(const PeerKey& key, uint32_t hash) {
  if (count_ == 0) return kNone;
  for (uint32_t i = hash & slot_mask_; slots_[i].entry != kNone; i = (i + 1) & slot_mask_) {
    const Slot& s = slots_[i];
    if (s.hash != hash || !(entries_[s.entry].key == key)) continue;
    if (s.entry != newest_) {
      Unlink(s.entry);
      LinkNewest(s.entry);
    }
    return s.entry;
  }
  return kNone;
}

uint32_t PeerTable::SlotOfEntry(uint32_t e, uint32_t hash) const {
  uint32_t i = hash & slot_mask_;
  while (slots_[i].entry != e) i = (i + 1) & slot_mask_;
  return i;
}

void PeerTable::PrefetchSlot(uint32_t hash) const {
  if (slots_) PrefetchForRead(slots_ + (hash & slot_mask_));
}

void PeerTable::Prefetch(const PeerRecord& record) const {
  if (record.transport == kTransportTcp || record.transport == kPeerBothTransports)
    PrefetchSlot(PeerKeyHash(PeerKey{record.address, record.port, kTransportTcp}));
  if (record.transport == kTransportUdp || record.transport == kPeerBothTransports)
    PrefetchSlot(PeerKeyHash(PeerKey{record.address, record.port, kTransportUdp}));
}

void PeerTable::Erase(uint32_t e) {
  Unlink(e);
  // Free the entry's slot, shifting back every later slot of the run whose
  // home lies at or before the freed one, so that no probe stops early.
  uint32_t i = SlotOfEntry(e, PeerKeyHash(entries_[e].key));
  slots_[i] = Slot{};
  for (uint32_t j = (i + 1) & slot_mask_; slots_[j].entry != kNone; j = (j + 1) & slot_mask_) {
    const uint32_t home = slots_[j].hash & slot_mask_;
    const bool between = i <= j ? (home <= i || home > j) : (home <= i && home > j);
    if (!between) continue;
    slots_[i] = slots_[j];
    slots_[j] = Slot{};
    i = j;
  }
  // The place waits for the next new peer (at the bound, the one that
  // made room): nothing else moves.
  Entry& x = entries_[e];
  x.older = kFreeEntry;
  x.newer = free_;
  free_ = e;
  --count_;
}

bool PeerTable::Grow() {
  const uint32_t capacity = capacity_ ? capacity_ * 2 : 64;
  if (capacity > kMaxPeers) return false;
  MemTagGuard category = MemCategory(kMemPeerTable);
  Entry* entries = local_container_alloc<Entry>::allocate(capacity);
  Slot* slots = local_container_alloc<Slot>::allocate(uint64_t{capacity} * 2);
  if (!entries || !slots) {
    local_container_alloc<Entry>::deallocate(entries);
    local_container_alloc<Slot>::deallocate(slots);
    return false;
  }
  const uint32_t mask = capacity * 2 - 1;
  for (uint32_t i = 0; i <= mask; ++i) slots[i] = Slot{};
  for (uint32_t e = 0; e < used_; ++e) {
    entries[e] = entries_[e];
    if (entries[e].older == kFreeEntry) continue;
    const uint32_t hash = PeerKeyHash(entries[e].key);
    uint32_t i = hash & mask;
    while (slots[i].entry != kNone) i = (i + 1) & mask;
    slots[i] = Slot{hash, e};
  }
  local_container_alloc<Entry>::deallocate(entries_);
  local_container_alloc<Slot>::deallocate(slots_);
  entries_ = entries;
  slots_ = slots;
  capacity_ = capacity;
  slot_mask_ = mask;
  return true;
}

void PeerTable::Insert(const PeerKey& key, uint32_t hash, int32_t protocol_id, uint64_t deadline_ms) {
  if (free_ == kNone && used_ == capacity_ && !Grow()) {
    if (count_ == 0) return;  // not even the first block: nothing is learnt
    Erase(oldest_);
  }
  uint32_t e = free_;
  if (e != kNone) {
    free_ = entries_[e].newer;
  } else {
    e = used_++;
  }
  ++count_;
  Entry& x = entries_[e];
  x.key = key;
  x.protocol_id = protocol_id;
  x.deadline_ms = deadline_ms;
  LinkNewest(e);
  uint32_t i = hash & slot_mask_;
  while (slots_[i].entry != kNone) i = (i + 1) & slot_mask_;
  slots_[i] = Slot{hash, e};
}

void PeerTable::Purge(uint64_t now_ms) {
  while (count_ > kMaxPeers) Erase(oldest_);
  if (now_ms < last_sweep_ms_ + kSweepIntervalMs) return;
  last_sweep_ms_ = now_ms;
  // The list runs from the least to the most recently used.
  while (count_ > 0 && entries_[oldest_].deadline_ms <= now_ms) Erase(oldest_);
}

bool PeerTable::Lookup(uint8_t transport, const Tuple& tuple, int32_t& protocol_id, uint64_t now_ms) {
  for (const PeerKey& key : {PeerKey{tuple.src, tuple.sport, transport}, PeerKey{tuple.dst, tuple.dport, transport}}) {
    Purge(now_ms);
    if (count_ == 0) return false;  // asked for every packet of every connection
    const uint32_t e = Find(key, PeerKeyHash(key));
    if (e == kNone) continue;
    // Found is found: a peer past its deadline that no sweep has reached
    // yet (the sweep stops at the first live entry from the least recently
    // used end) lives a full lifetime from now, as any other found.
    entries_[e].deadline_ms = now_ms + lifetime_ms_;
    protocol_id = entries_[e].protocol_id;
    return true;
  }
  return false;
}

void PeerTable::Store(const PeerKey& key, int32_t protocol_id, uint64_t now_ms) {
  Purge(now_ms);
  const uint32_t hash = PeerKeyHash(key);
  const uint32_t e = Find(key, hash);
  if (e != kNone && entries_[e].deadline_ms > now_ms) {
    entries_[e].protocol_id = protocol_id;
    return;
  }
  if (e != kNone) Erase(e);  // past its lifetime: learnt anew
  // Room first, so the table never holds more than its bound.
  const bool full = count_ >= kMaxPeers;
  if (full) Erase(oldest_);
  Insert(key, hash, protocol_id, now_ms + lifetime_ms_);
  // A full table makes room again for the next new peer: the slot of the
  // one that goes next is loaded meanwhile (its entry was, at the last
  // store), and the entry of the one after it.
  if (full) {
    const Entry& next = entries_[oldest_];
    PrefetchSlot(PeerKeyHash(next.key));
    if (next.newer != kNone) PrefetchForRead(entries_ + next.newer);
  }
}

void PeerTable::Learn(const PeerRecord& record, uint64_t now_ms) {
  if (!IsLearnablePeer(record.address, record.port)) return;
  if (record.transport == kTransportTcp || record.transport == kPeerBothTransports)
    Store(PeerKey{record.address, record.port, kTransportTcp}, record.protocol_id, now_ms);
  if (record.transport == kTransportUdp || record.transport == kPeerBothTransports)
    Store(PeerKey{record.address, record.port, kTransportUdp}, record.protocol_id, now_ms);
}

}  // namespace zorv
