#include "logmein_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {

namespace {

using L = LogmeinInspector;
constexpr auto kPush = ServiceCallOf<L, &L::PushProtocolId>;

// The request was kept for the comparison: once its answer is read, the
// kept bytes no longer hold the client side's read position, so other
// inspectors see its next datagram on its own.
void ReleaseFirstDatagram(FlowBuffer& b) {
  if (b.PacketCount() == 1 && b.read_position < b.End()) b.read_position = b.End();
}

}  // namespace

// The service's sites and relays, and its remote-access console.
const ServiceRule<LogmeinInspector> LogmeinInspector::kServiceRules[] = {
    {StoreHttp, "Host", "*.logmein.com", kPush},
    {StoreHttp, "User-Agent", "RAConsole", kPush},
    {StoreTls, "Host", "*.logmein.com", kPush},
    ServiceRuleEnd<LogmeinInspector>(),
};

uint32_t LogmeinInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t LogmeinInspector::InspectUdp(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                      lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& mine = conn->DirectionBuffer();
  FlowBuffer& theirs = conn->OtherBuffer();
  const uint64_t n = mine.Size();
  if (mine.PacketCount() + theirs.PacketCount() == 1) {
    if ((n != kShortRequest && n != kLongRequest) || mine.At(0) != n || mine.At(1) != 0) return kNoMatch;
    return mine.Sync() ? kMoreData : kNoMatch;
  }
  if ((conn->GetDirection() & 1) != 1) return kNoMatch;
  uint8_t session[kSessionLength];
  const bool answered = n >= theirs.Size() && theirs.Copy(session, kSessionOffset, kSessionLength) &&
                        mine.Compare(kSessionOffset, session, kSessionLength) == 0;
  ReleaseFirstDatagram(theirs);
  if (!answered) return kNoMatch;
  return AppendProtocolId(parent, packet, tuple, conn);
}

}  // namespace zorv
