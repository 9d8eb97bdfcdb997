#include "logmein_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {

namespace {

using L = LogmeinInspector;
constexpr auto kPush = ServiceCallOf<L, &L::PushProtocolId>;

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
  const FlowBuffer& theirs = conn->OtherBuffer();
  const uint64_t n = mine.Size();
  if (mine.PacketCount() + theirs.PacketCount() == 1) {
    if ((n != kShortRequest && n != kLongRequest) || mine.At(0) != n || mine.At(1) != 0) return kNoMatch;
    return mine.Sync() ? kMoreData : kNoMatch;
  }
  if ((conn->GetDirection() & 1) != 1 || n < theirs.Size()) return kNoMatch;
  uint8_t session[kSessionLength];
  if (!theirs.Copy(session, kSessionOffset, kSessionLength) ||
      mine.Compare(kSessionOffset, session, kSessionLength) != 0)
    return kNoMatch;
  return AppendProtocolId(parent, packet, tuple, conn);
}

}  // namespace zorv
