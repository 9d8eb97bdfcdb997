// UDP on every port: the dispatch on the first byte of the newest
// datagram, with the datagrams kept by Sync for the comparisons between
// packets and between the two directions.
#include "ares_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {
namespace {

constexpr uint64_t kProbeLength = 3;
constexpr uint64_t kHandshakeLength = 29;
constexpr uint64_t kHandshakeCompared = 24;
constexpr uint64_t kHandshakeComparedAt = 5;
constexpr uint64_t kBlockLength = 25;
constexpr uint64_t kBlockCompared = 24;
constexpr uint64_t kBlocksBeforeRepeat = 3;
constexpr uint64_t kAckLength = 1;
constexpr uint64_t kAcksNeeded = 3;
constexpr uint64_t kWaitShort = 1;
constexpr uint64_t kWaitLong = 13;
constexpr uint64_t kWaitPackets = 2;

// The n bytes at `at` of `b` equal the n bytes at `other_at` of `other`;
// false unless every byte of both is buffered.
bool SameBytes(const FlowBuffer& b, uint64_t at, const FlowBuffer& other, uint64_t other_at, uint64_t n) {
  uint8_t copy[kBlockLength];
  if (n > sizeof copy || !other.Copy(copy, other_at, n)) return false;
  return b.Compare(at, copy, n) == 0;
}

}  // namespace

uint32_t AresInspector::InspectUdp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const FlowBuffer& o = conn->OtherBuffer();
  const PacketView v = ReadNewestPacketView(*conn);
  const uint64_t p = v.start;
  const uint64_t cb = v.mine;
  const uint64_t co = v.theirs;
  const uint8_t m = v.At(0);
  switch (m) {
    case 0x00:
      if (v.size == kProbeLength && cb == 1 && co == 0) return kMoreData;
      break;
    case 0x01:
      if (v.size == kProbeLength && cb == 1 && co == 1 && o.End() == kProbeLength) return Push(*conn);
      break;
    case 0x02:
      if (v.size == kHandshakeLength && cb == 1 && co == 0) {
        b.Sync();
        return kMoreData;
      }
      break;
    case 0x03:
    case 0x04:
    case 0x05:
      if (v.size == kHandshakeLength && cb == 1 && co == 1 && o.End() - o.Begin() == kHandshakeLength &&
          SameBytes(b, p + kHandshakeComparedAt, o, o.Begin() + kHandshakeComparedAt, kHandshakeCompared))
        return Push(*conn);
      break;
    case 0x0A:
      if (v.size == kBlockLength) {
        if (cb < kBlocksBeforeRepeat) {
          b.Sync();
          return kMoreData;
        }
        // The other side answers each block with one byte.
        if (co != o.End()) return kNoMatch;
        // Every earlier datagram must be a kept block: without them there
        // would be nothing to compare and any third block would pass.
        if (p < b.Begin() || p - b.Begin() != kBlockLength * (cb - 1)) return kNoMatch;
        for (uint64_t at = b.Begin(); at < p; at += kBlockLength)
          if (!SameBytes(b, at, b, p, kBlockLength)) return kNoMatch;
        return Push(*conn);
      }
      break;
    case 0x0B:
    case 0x0C:
      if (v.size == kBlockLength && co > 0 && o.End() == kBlockLength * co && p == cb - 1 &&
          SameBytes(b, p + 1, o, o.Begin() + 1, kBlockCompared))
        return Push(*conn);
      break;
    case 0x0D:
      if (v.size == kAckLength) return cb >= kAcksNeeded ? Push(*conn) : kMoreData;
      break;
    case 0xE9:
      switch (ClassifyAresE9(v)) {
        case AresE9Verdict::kMatch:
          return Push(*conn);
        case AresE9Verdict::kMatchFirst:
          return cb < kE9Patience && co < kE9Patience ? kMoreData : kNoMatch;
        case AresE9Verdict::kNoMatch:
          return kNoMatch;
      }
      return kNoMatch;
    default:
      break;
  }
  // The row's test failed, or no row has the byte.
  if (m == 0x02 || m == 0x15)
    return (v.size == kWaitShort || v.size == kWaitLong) && cb <= kWaitPackets && co == 0 ? kMoreData : kNoMatch;
  if (m == 0x03 && cb == 1 && co > 0 && IsAresRecordList(v)) return Push(*conn);
  return kNoMatch;
}

}  // namespace zorv
