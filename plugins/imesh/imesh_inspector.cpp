// The fixed bytes of the client's messages.
#include "imesh_inspector.h"

#include "framework/packet_view.h"
#include "zorv/app_pusher.h"
#include "zorv/conn.h"

namespace zorv {
namespace {

// TCP 1863: the first byte, then four fixed bytes at offset 10.
struct PortHeader {
  uint8_t first;
  uint8_t tail[4];
};
constexpr PortHeader kPortHeaders[] = {{0x1C, {0xFC, 0xFF, 0x07, 0x80}}, {0x40, {0xFC, 0xFF, 0x04, 0x80}}};
constexpr uint64_t kPortHeaderLength = 14;
constexpr uint64_t kPortTailAt = 10;

// Every TCP port: the two-byte messages.
constexpr uint8_t kPoll[] = {0x06, 0x00};
constexpr uint8_t kAnswer[] = {0x04, 0x00};
constexpr uint64_t kMessageLength = 2;

// UDP: five bytes at the start, four at offset 24.
struct DatagramHead {
  uint8_t head[5];
  uint8_t tail[4];
};
constexpr DatagramHead kDatagramHeads[] = {
    {{0x02, 0x00, 0x00, 0x00, 0x01}, {0x40, 0x00, 0x00, 0x00}},
    {{0x02, 0x00, 0x00, 0x00, 0x00}, {0x08, 0xFD, 0x01, 0x00}},
};
constexpr uint64_t kDatagramTailAt = 24;

}  // namespace

uint32_t iMeshInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, protocol_id());
  return kDone;
}

uint32_t iMeshInspector::InspectPort1863(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  if (v.size < kPortHeaderLength) return kNoMatch;
  for (const PortHeader& h : kPortHeaders) {
    if (v.At(0) == h.first && v.Equals(kPortTailAt, h.tail, sizeof h.tail)) {
      conn->app_stack.Push(protocol_id(), true);
      return kDone;
    }
  }
  return kNoMatch;
}

uint32_t iMeshInspector::InspectTcp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  if (v.size < kMessageLength) return kNoMatch;
  const bool poll = v.Equals(0, kPoll, kMessageLength);
  switch (v.mine + v.theirs) {
    case 1:
      return poll && v.size == kMessageLength ? kMoreData : kNoMatch;
    case 2:
      if (poll) return kMoreData;
      if (!v.Equals(0, kAnswer, kMessageLength)) return kNoMatch;
      break;
    case 3:
      if (!poll) return kNoMatch;
      break;
    default:
      return kNoMatch;
  }
  conn->app_stack.Push(protocol_id(), true);
  return kDone;
}

uint32_t iMeshInspector::InspectUdp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  for (const DatagramHead& d : kDatagramHeads) {
    if (v.Equals(0, d.head, sizeof d.head) && v.Equals(kDatagramTailAt, d.tail, sizeof d.tail)) {
      conn->app_stack.Push(protocol_id(), true);
      return kDone;
    }
  }
  return kNoMatch;
}

}  // namespace zorv
