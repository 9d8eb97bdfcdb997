#include "net2phone_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/learnt_address.h"
#include "framework/log.h"
#include "zorv/parent_dpi.h"
#include "zorv/protocol.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr uint16_t kHelloPort = 6801;
constexpr uint16_t kAnyPort[] = {0};
constexpr uint16_t kHelloPorts[] = {kHelloPort, 0};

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

IpPortRuleStore* PortRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules); }

// The packet's data: from the read position to the end of its direction.
uint64_t DataLength(const FlowBuffer& b) { return b.read_position < b.End() ? b.End() - b.read_position : 0; }

// Whether the last buffered byte is a line feed.
bool EndsInLineFeed(const FlowBuffer& b) { return b.End() > 0 && b.FindSegment(b.End() - 1) && b.At(b.End() - 1) == '\n'; }

using N = Net2phoneInspector;

}  // namespace

// The service's domain and its trunking domain.
const ServiceRule<Net2phoneInspector> kNet2phoneRules[] = {
    {StoreHttp | AlsoSubdomains, "Host", "net2phone.com", ServiceCall<&N::PushSignalling>},
    {StoreHttp | AlsoSubdomains, "Host", "n2p.com", ServiceCall<&N::PushSignalling>},
    {StoreTls, "Host", "*.net2phone.com", ServiceCall<&N::PushSignalling>},
    ServiceRuleEnd<Net2phoneInspector>(),
};

bool InitNet2phonePlugin() {
  RegisterProtocol("N2PHN");
  RegisterProtocol("N2PHNMED");
  return DistributedSyncEvent::RegisterSyncSerialization(N::kMediaEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints);
}

bool Net2phoneInspector::InitThread() {
  if (!RegisterSyncHandler(kMediaEvent, this)) {
    ZORV_LOG_WARNING(ZORV_PLACE("Net2phoneInspector::InitThread"), "Unable to register Net2Phone sync event");
    return false;
  }
  return true;
}

void Net2phoneInspector::Initialize() {
  app_id_ = GetProtocolId("N2PHN");
  media_id_ = GetProtocolId("N2PHNMED");
  tcp_rules_.Bind(InspectorCallback::Bind<&N::InspectTcp>(this), kTransportTcp, kAnyPort);
  hello_rules_.Bind(InspectorCallback::Bind<&N::InspectHello>(this), kTransportUdp, kHelloPorts);
  stores_ = FetchServiceRuleStores();
  AddServiceRules(this, kNet2phoneRules, stores_);
}

void Net2phoneInspector::ExitThread() {
  // Fetched again: the ip plug-in's thread instance may have ended first.
  tcp_rules_.Unbind();
  hello_rules_.Unbind();
  RemoveServiceRules(this, kNet2phoneRules, StillPublished(stores_));
  stores_ = {};
  ClearSyncHandler(kMediaEvent, this);
}

uint32_t Net2phoneInspector::PushSignalling(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, app_id_);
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
  IpPortRuleStore* ports = PortRules();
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
