// The sopcast plug-in's rules and payload signatures.
#include "sopcast_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {

namespace {

constexpr uint8_t kMarker[] = {0xFF, 0xFF, 0x01};
constexpr uint8_t kChannel[] = {0x02, 0xFF, 0x00, 0x2C};
constexpr uint8_t kTail[] = {0x13, 0x88, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02};

}  // namespace

uint32_t SopcastInspector::PushSopcast(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, protocol_id());
  return kDone;
}

uint32_t SopcastInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t n = b.Size();
  const uint64_t at = b.Begin();
  if (conn->GetDirection() == 0 && b.PacketCount() == 1) {
    if (n == 54) {
      uint8_t first[3] = {};
      if (!b.Copy(first, at + 45, 3) || b.Compare(at + 49, first, 3) != 0) return kNoMatch;
      return PushSopcast(parent, packet, tuple, conn);
    }
    if (n == 12) return b.Sync() ? kMoreData : kNoMatch;
    return kNoMatch;
  }
  const FlowBuffer& request = conn->OtherBuffer();
  if (conn->GetDirection() == 1 && request.PacketCount() == 1 && n == 12) {
    uint8_t asked[12] = {};
    if (!request.Copy(asked, request.Begin(), 12) || b.Compare(at + 6, asked + 6, 6) != 0) return kNoMatch;
    return PushSopcast(parent, packet, tuple, conn);
  }
  return kNoMatch;
}

bool SopcastInspector::IsDatagram(const FlowBuffer& b, uint64_t from, uint64_t n, const Tuple& tuple) {
  if ((n != 52 && n != 76) || b.Compare(from, kMarker, sizeof(kMarker)) != 0) return false;
  if (n == 52)
    return b.Compare(from + 8, kChannel, sizeof(kChannel)) == 0 || b.Compare(from + 42, kTail, sizeof(kTail)) == 0;
  const bool v4 = !tuple.v6 && tuple.src.IsV4() && tuple.src.V4() != 0 && tuple.dst.IsV4() && tuple.dst.V4() != 0;
  if (!v4) return false;
  return b.GetUInt32(from + 60) == tuple.src.V4() || b.GetUInt32(from + 68) == tuple.dst.V4();
}

uint32_t SopcastInspector::InspectUdp(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                      lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t from = b.LastDeliveredOffset();
  const uint64_t n = from < b.End() ? b.End() - from : 0;
  if (IsDatagram(b, from, n, tuple)) return PushSopcast(parent, packet, tuple, conn);
  const uint64_t seen = conn->DirectionBuffer().PacketCount() + conn->OtherBuffer().PacketCount();
  return seen < 6 ? kMoreData : kNoMatch;
}

}  // namespace zorv
