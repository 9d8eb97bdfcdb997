// The three-datagram opening of the provider's UDP sessions.
#include "citrix_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {

namespace {

constexpr uint64_t kOpeningShort = 157;
constexpr uint64_t kOpeningLong = 169;
constexpr uint64_t kMinimumTokenDatagram = 20;
// Answer datagrams waited for the opener's repeat.
constexpr uint64_t kMaxAnswerPackets = 3;

uint64_t DatagramLength(const FlowBuffer& b, uint64_t start) { return start < b.End() ? b.End() - start : 0; }

}  // namespace

bool IsCitrixOpening(const FlowBuffer& b, uint64_t start) {
  const uint64_t length = DatagramLength(b, start);
  return (length == kOpeningShort || length == kOpeningLong) && b.At(start + 17) == 0 && b.At(start + 18) == 0;
}

uint32_t CitrixOnlineUdpDpi::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const uint8_t d = conn->GetDirection() & 1;
  const FlowBuffer& b = conn->buffers[d];
  const uint64_t pos = b.read_position;
  const uint64_t length = DatagramLength(b, pos);
  if (d == 0) {
    if (pos == 0) {
      token_set_ = false;
      if (IsCitrixOpening(b, pos)) return kMoreData;
    }
    if (b.PacketCount() == 2 && token_set_ && length >= kMinimumTokenDatagram && b.At(pos + 17) == 0 &&
        b.FindSegment(pos + 18) && b.At(pos + 18) == 1 && b.Compare(pos + kTokenOffset, token_, kTokenLength) == 0) {
      PushProtocolAlways(conn, online_id_);
      PushProtocolAlways(conn, goto_id_);
      return kDone;
    }
    return kNoMatch;
  }
  if (pos == 0 && length >= kMinimumTokenDatagram && b.At(pos + 17) == 0 && b.At(pos + 18) == 0 &&
      b.Copy(token_, pos + kTokenOffset, kTokenLength)) {
    token_set_ = true;
    return kMoreData;
  }
  return b.PacketCount() < kMaxAnswerPackets ? uint32_t{kMoreData} : uint32_t{kNoMatch};
}

}  // namespace zorv
