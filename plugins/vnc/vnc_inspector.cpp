#include "vnc_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {

namespace {

using V = VncInspector;
constexpr auto kPush = ServiceCallOf<V, &V::AppendProtocolId>;
constexpr char kRfb[] = "RFB";
constexpr uint64_t kRfbLength = sizeof kRfb - 1;

// Whether the `n` bytes at `offset` are buffered in both directions and equal.
bool SameBytes(const FlowBuffer& a, const FlowBuffer& b, uint64_t offset, uint64_t n) {
  uint8_t theirs[VncInspector::kEchoLength];
  if (n > sizeof theirs || !b.Copy(theirs, offset, n)) return false;
  return a.Compare(offset, theirs, n) == 0;
}

}  // namespace

// The viewer's Java archive, and the web server of a RealVNC server.
const ServiceRule<VncInspector> VncInspector::kServiceRules[] = {
    {StoreHttp, "GET", "/vncviewer.jar*", kPush},
    {StoreHttp, "Server", "RealVNC*", kPush},
    ServiceRuleEnd<VncInspector>(),
};

uint32_t VncInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& mine = conn->DirectionBuffer();
  const FlowBuffer& theirs = conn->OtherBuffer();
  const uint64_t n = mine.Size();
  if (n == kVersionLineLength && mine.Compare(0, kRfb, kRfbLength) == 0 &&
      mine.At(mine.Begin() + kVersionDotOffset) == '.')
    return AppendProtocolId(parent, packet, tuple, conn);
  if (mine.PacketCount() != 1 || n != kGreetingLength) return kNoMatch;
  if ((conn->GetDirection() & 1) == 0) {
    if (theirs.PacketCount() != 0) return kNoMatch;
    return mine.Sync() ? kMoreData : kNoMatch;
  }
  if (theirs.PacketCount() != 1 || !SameBytes(mine, theirs, kEchoOffset, kEchoLength)) return kNoMatch;
  return AppendProtocolId(parent, packet, tuple, conn);
}

}  // namespace zorv
