// The datagrams of the UDP port and the TCP size request.
#include "manolito_inspector.h"

#include "framework/packet_view.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {
namespace {

constexpr uint8_t kDatagramStart[] = {0x3D, 0x4B, 0xD9};
constexpr char kSizeRequest[] = "SIZ ";
constexpr uint64_t kSizeRequestLength = 4;

}  // namespace

uint32_t ManolitoInspector::InspectUdp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t contiguous = b.Size();
  if (contiguous < kDatagramLength) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  if (contiguous == kDatagramLength && v.Equals(0, kDatagramStart, sizeof kDatagramStart)) {
    conn->app_stack.Push(protocol_id(), true);
    return kDone;
  }
  return v.mine + v.theirs <= kUdpPatience ? kMoreData : kNoMatch;
}

uint32_t ManolitoInspector::InspectTcp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  if (!v.Equals(0, kSizeRequest, kSizeRequestLength)) return kNoMatch;
  conn->app_stack.Push(protocol_id(), true);
  return kDone;
}

}  // namespace zorv
