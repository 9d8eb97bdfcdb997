#include "sub_inspectors.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "skype_inspector.h"

namespace zorv {
namespace skype {

namespace {

constexpr uint8_t kClientHeader[] = {0x16, 0x03, 0x01, 0x00, 0x00};
constexpr uint8_t kClientMarker[] = {0x42, 0xcd, 0xef, 0xe7, 0x40, 0xd7, 0x2f, 0x1d};
constexpr uint8_t kServerHeader[] = {0x17, 0x03, 0x01, 0x00, 0x00};
constexpr uint8_t kLoginRecord[] = {0x16, 0x03, 0x01, 0x00, 0xcd, 0x41, 0x03, 0x00, 0x09, 0x80, 0x40, 0x04, 0x08};
constexpr uint64_t kClientMarkerAt = 5;

// Payload bytes of the current direction from its read position.
uint64_t Available(const FlowBuffer& b) { return b.End() > b.read_position ? b.End() - b.read_position : 0; }

bool Equals(const FlowBuffer& b, uint64_t at, const uint8_t* bytes, uint64_t n) { return b.Compare(at, bytes, n) == 0; }

bool OnLoginPort(const Tuple& t) {
  for (uint16_t p : LoginInspector::kLoginPorts)
    if (t.sport == p || t.dport == p) return true;
  return false;
}

bool IsV4Equal(const IpAddr& a, uint32_t v) { return a.hi == 0 && a.lo == v; }

}  // namespace

uint8_t FrameType(const Conn& conn) {
  Conn& c = const_cast<Conn&>(conn);
  const FlowBuffer& b = c.DirectionBuffer();
  if (c.GetIpProtocol() != kTransportUdp || Available(b) <= 3) return 0xFF;
  return static_cast<uint8_t>(b.At(b.read_position + 2) & 0x8F);
}

uint32_t LoginInspector::Match(Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (owner_) owner_->PublishFlow(tuple, conn, 1);
  return kDone;
}

uint32_t LoginInspector::Inspect(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t len = Available(b);
  const uint64_t at = b.read_position;
  const uint64_t n = b.PacketCount();
  bool first_of_direction = false;
  bool rhythm_undecided = false;
  if (conn->GetDirection() == 0) {
    if (len == sizeof kClientHeader && Equals(b, at, kClientHeader, sizeof kClientHeader)) return Match(tuple, conn);
    if (len >= kClientMarkerAt + sizeof kClientMarker &&
        Equals(b, at + kClientMarkerAt, kClientMarker, sizeof kClientMarker))
      return Match(tuple, conn);
    if (n == 1) {
      first_of_direction = true;
    } else if (n == 2 && len == 8) {
      if (OnLoginPort(tuple)) return Match(tuple, conn);
      ++count;
      rhythm_undecided = true;
    }
  } else {
    if (len == sizeof kServerHeader && Equals(b, at, kServerHeader, sizeof kServerHeader)) return Match(tuple, conn);
    if (n == 1) {
      first_of_direction = true;
    } else if (n == 2 && len == 8) {
      if (count >= 3) return Match(tuple, conn);
      rhythm_undecided = true;
    }
  }
  if (!rhythm_undecided) {
    if (first_of_direction && len < kShortFirstPacket) ++count;
    if (len >= sizeof kLoginRecord && Equals(b, at, kLoginRecord, sizeof kLoginRecord)) return Match(tuple, conn);
  }
  const uint64_t total = b.PacketCount() + conn->OtherBuffer().PacketCount();
  return total <= kMaxPackets ? kMoreData : kNoMatch;
}

uint32_t SkypeOutInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  if (Available(b) < kMinPayload || b.read_position != 0) return kNoMatch;
  const uint32_t v = conn->GetIpProtocol() == kTransportTcp ? 0 : b.GetUInt32(0);
  if (b.PacketCount() == 1 && conn->OtherBuffer().PacketCount() == 0) {
    if (conn->GetDirection() != 0) return kNoMatch;
    first_word = v;
    return kMoreData;
  }
  return conn->GetDirection() == 1 && v == first_word ? kDone : kNoMatch;
}

bool SequenceInspector::ReadsFrameType(const FlowBuffer& b) {
  if (Available(b) < 3) return false;
  switch (b.At(b.read_position + 2) & 0x8F) {
    case 0x02:
    case 0x03:
    case 0x05:
    case 0x07:
    case 0x0D:
    case 0x0F:
    case 0x81:
      return true;
    default:
      return false;
  }
}

uint32_t SequenceInspector::Inspect(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t len = Available(b);
  const uint64_t at = b.read_position;
  if (!ReadsFrameType(b)) return kNoMatch;
  if (b.PacketCount() + conn->OtherBuffer().PacketCount() == 1 && len <= kMaxFirstPayload) first_seen = 1;
  const uint8_t t = static_cast<uint8_t>(b.At(at + 2) & 0x8F);
  switch (t) {
    case 0x02:
      if (first_seen && cache_ && cache_->Publish(tuple.src, tuple.sport, b.GetUInt16(at))) return kDone;
      if (settings_ && settings_->probe_thresh == 1 && conn->GetDirection() == 1 && cache_ &&
          cache_->ContainsBoth(tuple.src, tuple.sport, tuple.dst, tuple.dport))
        return kDone;
      break;
    case 0x03:
      if (len >= 16 && b.At(at + 3) == 1) {
        const uint32_t v = b.GetUInt32(at + 8);
        if (IsV4Equal(tuple.src, v) || IsV4Equal(tuple.dst, v)) return kDone;
      }
      break;
    case 0x05:
    case 0x07:
      if (len >= 11 && IsV4Equal(tuple.dst, b.GetUInt32(at + 3))) return kDone;
      break;
    case 0x0D:
      if (len == 3 && conn->GetDirection() == 1 && conn->OtherBuffer().End() == 3) return kDone;
      break;
    default:  // 0x0F and 0x81: read, never decisive
      break;
  }
  return b.PacketCount() < kMaxPackets ? kMoreData : kNoMatch;
}

uint32_t SkypeRC4::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t len = Available(b);
  const uint64_t n = b.PacketCount() + conn->OtherBuffer().PacketCount();
  const uint8_t direction = conn->GetDirection();
  if (n < 1 || n > 4) return kNoMatch;
  if ((n == 1 || n == 3) && direction != 0) return kNoMatch;
  if (n == 2 && direction != 1) return kNoMatch;
  for (int p = 0; p < 3; ++p) {
    const Row& row = kProfiles[n - 1][p];
    const float l = static_cast<float>(len);
    const float d = l > row.centre ? l - row.centre : row.centre - l;
    scores[p] += d <= row.tolerance ? 1.0f : (row.centre + row.tolerance) / (d + row.centre);
  }
  const int32_t packets = settings_ ? settings_->packet_thresh : 4;
  if (static_cast<int64_t>(n) < packets) return kMoreData;
  float best = 0;
  for (float s : scores)
    if (s > best) best = s;
  const int32_t pct = static_cast<int32_t>(best / static_cast<float>(packets) * 100.0f);
  if (pct < (settings_ ? settings_->confidence_thresh : 75)) return kNoMatch;
  // The threshold applies to the engine's byte-valued score (0 to 255,
  // docs/flow-buffers.md), on which random payloads score well above it.
  const int32_t e = b.Entropy(b.read_position, b.read_position + len);
  return e >= (settings_ ? settings_->random_thresh : 95) ? kDone : kNoMatch;
}

}  // namespace skype
}  // namespace zorv
