#include "peer_table.h"

#include "framework/learnt_address.h"
#include "zorv/memtag_guard.h"
#include "zorv/murb_c.h"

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

void PeerTable::Purge(uint64_t now_ms) {
  while (map_.size() > kMaxPeers) map_.erase(map_.begin());
  if (now_ms < last_sweep_ms_ + kSweepIntervalMs) return;
  last_sweep_ms_ = now_ms;
  // The element list runs from the least to the most recently used.
  while (!map_.empty() && map_.begin()->second.deadline_ms <= now_ms) map_.erase(map_.begin());
}

bool PeerTable::Lookup(uint8_t transport, const Tuple& tuple, int32_t& protocol_id, uint64_t now_ms) {
  for (const PeerKey& key : {PeerKey{tuple.src, tuple.sport, transport}, PeerKey{tuple.dst, tuple.dport, transport}}) {
    Purge(now_ms);
    if (map_.size() == 0) return false;  // asked for every packet of every connection
    auto it = map_.find(key);
    if (it == map_.end()) continue;
    // The sweep stops at the first live entry from the least recently used
    // end, and an entry learnt again keeps its deadline where it moves: one
    // past its lifetime can still lie behind a live one.
    if (it->second.deadline_ms <= now_ms) {
      map_.erase(it);
      continue;
    }
    it->second.deadline_ms = now_ms + lifetime_ms_;
    protocol_id = it->second.protocol_id;
    return true;
  }
  return false;
}

void PeerTable::Store(const PeerKey& key, int32_t protocol_id, uint64_t now_ms) {
  Purge(now_ms);
  auto it = map_.find(key);
  if (it != map_.end() && it->second.deadline_ms > now_ms) {
    it->second.protocol_id = protocol_id;
    return;
  }
  if (it != map_.end()) map_.erase(it);  // past its lifetime: learnt anew
  // Room first, so the table never holds more than its bound.
  if (map_.size() >= kMaxPeers) map_.erase(map_.begin());
  MemTagGuard category = MemCategory(kMemPeerTable);
  map_.insert({key, Entry{protocol_id, now_ms + lifetime_ms_}});
}

void PeerTable::Learn(const PeerRecord& record, uint64_t now_ms) {
  if (!IsLearnablePeer(record.address, record.port)) return;
  if (record.transport == kTransportTcp || record.transport == kPeerBothTransports)
    Store(PeerKey{record.address, record.port, kTransportTcp}, record.protocol_id, now_ms);
  if (record.transport == kTransportUdp || record.transport == kPeerBothTransports)
    Store(PeerKey{record.address, record.port, kTransportUdp}, record.protocol_id, now_ms);
}

}  // namespace zorv
