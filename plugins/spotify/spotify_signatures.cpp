// The byte tests of the service's own protocol.  Every offset read is
// below the count of bytes buffered from the payload's start, which each
// test checks first.
#include "spotify_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"

namespace zorv {

namespace {

constexpr char kUdpLiteral[] = "SpotUdp0";
constexpr char kTcpLiteral[] = "BoinkRPC";  // and the NUL after it

// The bytes of the direction from its read position.
FlowString PayloadOf(Conn& conn, uint8_t direction) {
  FlowBuffer& b = conn.buffers[direction & 1];
  const uint64_t start = b.read_position;
  const uint64_t end = b.End();
  return FlowString(&b, start, end > start ? end - start : 0);
}

bool IsOneOrTwo(uint8_t v) { return v == 1 || v == 2; }

}  // namespace

uint32_t SpotifyInspector::CheckGreeting(const FlowString& p, uint8_t direction, uint64_t initiator_packets) {
  if (direction == 0) {
    if (initiator_packets != 1 || p.length < 12) return kNoMatch;
    if (p.At(0) == 0x00 && p.At(1) == 0x04 && p.At(2) == 0x00 && p.At(3) == 0x00 && p.At(6) == 0x52 &&
        p.At(7) == 0x0E && p.At(8) == 0x50 && p.At(10) == 0xA0 && p.At(11) == 0x01)
      return kMoreData;
    if (p.GetUInt16(0) == 2 && IsOneOrTwo(p.At(2)) && p.At(4) < 8 && p.At(5) < 8 && p.GetUInt16(9) == 0)
      return kMoreData;
    return kNoMatch;
  }
  if (p.length < 11 || initiator_packets == 0) return kNoMatch;
  if (p.GetUInt16(0) == 0 && IsOneOrTwo(p.At(2)) && p.At(4) == 0x52 && p.At(7) == 0x52 && p.At(8) == 0xEC &&
      p.At(9) == 0x02 && p.At(10) == 0x52)
    return kDone;
  if (p.length >= 18 && p.At(0) == 0 && (p.At(16) == 0x0A || p.At(16) == 0x0B) && p.At(17) < 20) return kDone;
  return kNoMatch;
}

uint32_t SpotifyInspector::CheckHandshake(const FlowString& p, uint8_t direction, uint64_t initiator_packets,
                                          uint64_t responder_packets) {
  if (direction == 0) {
    if (responder_packets != 0) return kNoMatch;
    if (p.length >= 46 && p.At(0) == 0 && p.At(1) != 0 && p.GetUInt16(44) == 0) return kMoreData;
    if (p.length >= 5 && p.At(0) == 0x01 && p.At(1) == 0x00 && p.At(2) == 0x00 && p.At(4) <= 15) return kMoreData;
    return kNoMatch;
  }
  if (initiator_packets == 0) return kNoMatch;
  if (p.length >= 26 && p.At(0) == 0 && p.GetUInt16(24) == 0) return kDone;
  if (p.length >= 46 && p.At(0) == 0 && p.At(1) != 0 && p.GetUInt16(44) == 0) return kDone;
  return kNoMatch;
}

bool SpotifyInspector::IsSignature(const FlowString& p, uint8_t transport) {
  if (transport == kTransportUdp) return p.length >= 8 && p.Compare(0, kUdpLiteral, 8) == 0;
  if (transport == kTransportTcp) return p.length >= 9 && p.Compare(0, kTcpLiteral, 9) == 0;
  return false;
}

uint32_t SpotifyInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const uint8_t d = conn->GetDirection() & 1;
  const uint32_t r = CheckGreeting(PayloadOf(*conn, d), d, conn->buffers[0].PacketCount());
  if (r == kDone) return AppendProtocolId(parent, packet, tuple, conn);
  if (r == kMoreData) conn->buffers[d].Sync();
  return r;
}

uint32_t SpotifyInspector::InspectHandshake(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                            lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const uint8_t d = conn->GetDirection() & 1;
  const uint32_t r =
      CheckHandshake(PayloadOf(*conn, d), d, conn->buffers[0].PacketCount(), conn->buffers[1].PacketCount());
  if (r == kDone) return AppendProtocolId(parent, packet, tuple, conn);
  if (r == kMoreData) conn->buffers[d].Sync();
  return r;
}

uint32_t SpotifyInspector::InspectSignature(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                            lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || (conn->GetDirection() & 1) != 0) return kNoMatch;
  if (!IsSignature(PayloadOf(*conn, 0), tuple.proto)) return kNoMatch;
  return AppendProtocolId(parent, packet, tuple, conn);
}

}  // namespace zorv
