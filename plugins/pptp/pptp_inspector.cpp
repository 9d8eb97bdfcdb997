#include "pptp_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"

namespace zorv {

namespace {

constexpr uint64_t kMinMessage = 16;
constexpr uint16_t kControlMessage = 1;
constexpr uint32_t kMagicCookie = 0x1A2B3C4D;

// Header of a PPTP message: length, message type, magic cookie, control
// message type, reserved.  The whole message must be exactly what is there.
bool IsControlMessage(const FlowBuffer& b) {
  const uint64_t p = b.LastDeliveredOffset();
  const uint64_t n = b.Available();
  if (n < kMinMessage) return false;
  if (b.GetUInt16(p) != n) return false;
  if (b.GetUInt16(p + 2) != kControlMessage) return false;
  if (b.GetUInt32(p + 4) != kMagicCookie) return false;
  return b.GetUInt16(p + 10) == 0;
}

}  // namespace

uint32_t PptpInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  if (!IsControlMessage(conn->DirectionBuffer())) {
    conn->app_stack.ResetCurrent(protocol_id());
    return kNoMatch;
  }
  PushProtocolUnlessTop(conn, protocol_id());
  return kDone;
}

}  // namespace zorv
