#include "pando_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {

namespace {

using P = PandoInspector;
constexpr auto kPush = ServiceCallOf<P, &P::AppendProtocolId>;

// The protocol's name with its length byte in front, at the start of a
// direction or behind a 24-byte prefix; "UDPA" opens a datagram greeting.
constexpr char kNamed[] = "\x0E" "Pando protocol";
constexpr uint64_t kNamedLength = sizeof kNamed - 1;
constexpr uint64_t kNamedPrefixOffset = 24;
constexpr char kUdpGreeting[] = "UDPA";
constexpr uint64_t kUdpGreetingLength = sizeof kUdpGreeting - 1;

}  // namespace

// The client's User-Agent; the company's and the client's web domains.
const ServiceRule<PandoInspector> PandoInspector::kServiceRules[] = {
    {StoreHttp, "User-Agent", "Mozilla/4.0 (Windows; U) Pando*", kPush},
    {StoreHttp, "Host", "*.pando.com", kPush},
    {StoreHttp, "Host", "*.pandonetworks.com", kPush},
    ServiceRuleEnd<PandoInspector>(),
};

bool PandoInspector::HasGreeting(const FlowBuffer& b) {
  const uint64_t p = b.Begin();
  return b.Compare(p, kNamed, kNamedLength) == 0 || b.Compare(p + kNamedPrefixOffset, kNamed, kNamedLength) == 0 ||
         b.Compare(p, kUdpGreeting, kUdpGreetingLength) == 0;
}

uint32_t PandoInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  if (HasGreeting(b)) {
    conn->app_stack.Push(ProtocolId(), true);
    return kDone;
  }
  return b.PacketCount() < kMaxPackets ? kMoreData : kNoMatch;
}

}  // namespace zorv
