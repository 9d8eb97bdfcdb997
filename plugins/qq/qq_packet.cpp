// The QQ packet test and the two transports' checks.  Every check reads the
// bytes buffered for the packet's direction from its first buffered offset;
// nothing is kept per connection.
#include "qq_inspector.h"

#include "zorv/app_stack.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/learnt_address.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"

namespace zorv {

namespace {

constexpr uint8_t kTagWatch = 0x00;
constexpr uint8_t kTagRequest = 0x02;
constexpr uint8_t kTagReply = 0x03;
constexpr uint8_t kTagLong = 0x04;
constexpr uint8_t kEndMarker = 0x03;
constexpr uint8_t kReplyEndMarker = 0x01;
// A flow whose packets keep starting with 0x00 and a non-zero byte is
// watched for this many packets (both directions), then given up: the
// form names nothing by itself.
constexpr uint64_t kMaxWatchedPackets = 16;

uint64_t TotalPackets(const Conn& conn) { return conn.buffers[0].PacketCount() + conn.buffers[1].PacketCount(); }

}  // namespace

uint32_t QQInspector::CheckPacket(const FlowBuffer& b, uint64_t off, uint64_t len, uint64_t direction_packets,
                                  uint64_t total) {
  if (len < kMinPacket) return kNoMatch;
  const uint8_t tag = b.At(off);
  const uint8_t last = b.At(off + len - 1);
  bool accepted = false;
  switch (tag) {
    case kTagWatch:
      return b.At(off + 1) != 0 && total <= kMaxWatchedPackets ? kMoreData : kNoMatch;
    case kTagRequest:
      accepted = last == kEndMarker || b.GetUInt16(off + 1) == len;
      break;
    case kTagReply:
      accepted = last == kReplyEndMarker || b.GetUInt16(off + 1) == len;
      break;
    case kTagLong:
      return last == kEndMarker && b.GetUInt16(off + 3) == len ? kDone : kNoMatch;
    default:
      return kNoMatch;
  }
  if (!accepted) return kNoMatch;
  // Named only once the other side has answered.
  if (total <= 1 || direction_packets == total) return kMoreData;
  return kDone;
}

uint32_t QQInspector::InspectTcp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t start = b.Begin();
  const uint64_t n = b.End() - start;
  if (n == kShortMessage && b.At(start) == kShortMessage) {
    PushProtocolAlways(conn, protocol_id());
    return kDone;
  }
  if (n < 2) return kNoMatch;
  // The prefix counts itself and the packet: a message that has not wholly
  // arrived, or more than one, fails.
  if (b.GetUInt16(start) != n) return kNoMatch;
  const uint32_t result = CheckPacket(b, start + 2, n - 2, b.PacketCount(), TotalPackets(*conn));
  if (result == kDone) PushProtocolAlways(conn, protocol_id());
  return result;
}

uint32_t QQInspector::InspectUdp(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t start = b.Begin();
  const uint32_t result = CheckPacket(b, start, b.End() - start, b.PacketCount(), TotalPackets(*conn));
  if (result != kDone) return result;
  // The endpoint that opened the flow.
  Endpoint opener;
  const bool forward = conn->GetDirection() == 0;
  opener.address = forward ? tuple.src : tuple.dst;
  opener.port = forward ? tuple.sport : tuple.dport;
  if (IsLearnableEndpoint(opener.address, opener.port)) PostSyncEvent(kEndpointEvent, &opener, sizeof(opener));
  PushProtocolAlways(conn, protocol_id());
  return kDone;
}

}  // namespace zorv
