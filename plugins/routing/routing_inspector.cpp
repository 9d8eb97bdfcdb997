#include "routing_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"

namespace zorv {

namespace {

constexpr uint64_t kMinMessage = 19;  // marker, length, type

// OPEN, UPDATE, NOTIFICATION, KEEPALIVE, ROUTE-REFRESH.
bool IsMessageType(uint8_t type) { return type >= 1 && type <= 5; }

bool IsBgpMessage(const FlowBuffer& b) {
  const uint64_t p = b.LastDeliveredOffset();
  const uint64_t n = b.Available();
  if (n < kMinMessage) return false;
  // BGP-4: a 16-byte marker (not examined), the length, the type.
  if (b.GetUInt16(p + 16) == n && IsMessageType(b.At(p + 18))) return true;
  // First version: marker, length, version 1, type.
  return b.GetUInt16(p + 2) == n && IsMessageType(b.At(p + 5)) && b.At(p + 4) == 1;
}

}  // namespace

uint32_t RoutingInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t RoutingInspector::CheckBgp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  if (!IsBgpMessage(conn->DirectionBuffer())) {
    conn->app_stack.ResetCurrent(protocol_id());
    return kNoMatch;
  }
  PushProtocolUnlessTop(conn, protocol_id());
  return kDone;
}

}  // namespace zorv
