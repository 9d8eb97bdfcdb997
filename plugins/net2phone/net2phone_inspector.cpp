#include "net2phone_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/learnt_address.h"
#include "zorv/parent_dpi.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"

namespace zorv {

namespace {

constexpr uint64_t kMinimumLogin = 44;
constexpr char kLoginMark[] = "ICSP/";
constexpr uint64_t kLoginMarkLength = sizeof kLoginMark - 1;
// The version after "ICSP/" and its space lie within these bytes.
constexpr uint64_t kVersionWindow = 10;
constexpr char kLogin[] = "LOGIN";
constexpr uint64_t kLoginLength = sizeof kLogin - 1;

constexpr char kGreeting[] = "^mtid_m CommCtr ";
constexpr uint64_t kGreetingLength = sizeof kGreeting - 1;

constexpr char kHello[] = "^hello2_q ";
constexpr uint64_t kHelloLength = sizeof kHello - 1;

// The packet's data: from the read position to the end of its direction.
uint64_t DataLength(const FlowBuffer& b) { return b.read_position < b.End() ? b.End() - b.read_position : 0; }

// Whether the last buffered byte is a line feed.
bool EndsInLineFeed(const FlowBuffer& b) { return b.End() > 0 && b.FindSegment(b.End() - 1) && b.At(b.End() - 1) == '\n'; }

using N = Net2phoneInspector;

}  // namespace

bool Net2phoneInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kMediaEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints);
}

uint32_t Net2phoneInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t Net2phoneInspector::PushSignalling(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, ProtocolId());
  return kDone;
}

uint32_t Net2phoneInspector::PushMedia(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushAppThenMedia(conn, ProtocolId(), media_id());
  return kDone;
}

uint32_t Net2phoneInspector::InspectTcp(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                        lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t pos = b.read_position;
  if (DataLength(b) < kMinimumLogin) return kNoMatch;
  if (b.Compare(pos, kLoginMark, kLoginMarkLength) == 0) {
    const uint64_t from = pos + kLoginMarkLength;
    const uint64_t space = b.Find(from, static_cast<uint8_t>(' '), from + kVersionWindow);
    if (space < from + kVersionWindow && b.CaseCompare(space + 1, kLogin, kLoginLength) == 0)
      return PushSignalling(parent, packet, tuple, conn);
  }
  return InspectCommCtr(parent, packet, tuple, conn);
}

uint32_t Net2phoneInspector::InspectCommCtr(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                            lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  if (DataLength(b) < kGreetingLength || !EndsInLineFeed(b) || conn->GetDirection() != 0) return kNoMatch;
  if (b.CaseCompare(b.read_position, kGreeting, kGreetingLength) != 0) return kNoMatch;
  PushSignalling(parent, packet, tuple, conn);
  if (!(conn->flags & ConnFlags::Follow) || !parent) return kDone;
  const uint8_t d = conn->GetDirection() & 1;
  const InspectorCallback watch = InspectorCallback::Bind<&N::WatchCallSetup>(this);
  parent->AddCallback(conn, d, watch, Inspector::Data);
  parent->AddCallback(conn, d ^ 1, watch, Inspector::Data);
  return kKeepFollow;
}

uint32_t Net2phoneInspector::InspectHello(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                          lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t pos = b.read_position;
  if (DataLength(b) <= 15 || !EndsInLineFeed(b)) return kNoMatch;
  if (b.Compare(pos, kHello, kHelloLength) != 0) return kNoMatch;
  if (b.Compare(pos + kHelloLength, "call ", 5) != 0 && b.Compare(pos + kHelloLength, "pc ", 3) != 0) return kNoMatch;
  return PushSignalling(parent, packet, tuple, conn);
}

void Net2phoneInspector::OnSyncEvent(const void* payload, uint32_t size) {
  IpPortRuleStore* ports = PublishedIpPortRules();
  if (!ports || !payload) return;
  // Whole records only; an endpoint that could not name one host is refused
  // here too, whatever the poster checked.
  const auto* endpoints = static_cast<const Endpoint*>(payload);
  for (uint32_t i = 0; i < size / sizeof(Endpoint); ++i) {
    if (!IsLearnableAddress(endpoints[i].address)) continue;
    AddLearntRule(ports, kTransportUdp, MediaCallback(), endpoints[i].address, endpoints[i].port, kMediaEvent, kMediaSeconds,
                  kExpiryRenewOnUse);
  }
}

}  // namespace zorv
