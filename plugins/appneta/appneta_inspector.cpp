#include "appneta_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/icmp_interfaces.h"
#include "zorv/murb_c.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

using A = AppnetaInspector;
constexpr ServiceCallback<A> kPathtest = ServiceCall<&A::PushPathtest>;
constexpr ServiceCallback<A> kAppneta = ServiceCall<&A::PushAppneta>;

// Where a datagram may carry the signature: its offset, the bytes compared
// after the signature, and the datagram's least length.
struct DatagramProbe {
  uint64_t offset;
  uint8_t tail[2];
  uint64_t tail_length;
  uint64_t least;
};
constexpr DatagramProbe kDatagramProbes[] = {
    {0, {kPathtestProbe, 0}, 1, 5},
    {0, {kPathviewProbe, 0xD5}, 2, 6},
    {18, {kPathviewProbe, 0xD5}, 2, 24},
    {36, {kPathviewProbeAlt, 0}, 1, 41},
    {58, {kPathviewProbeAlt, 0}, 1, 63},
};

// ICMP: the echo payload after the 8-byte header, or the UDP payload that
// an error quotes (8-byte ICMP header, 20-byte IP header, 8-byte UDP header).
constexpr uint64_t kEchoPayload = 8;
constexpr uint64_t kQuotedPayload = 36;
constexpr uint8_t kIcmpTypes[][2] = {{0, 0}, {8, 0}, {3, 3}};

IpPortRuleStore* PortRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules); }
IpPortRuleStore* RtpRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleRtp, kIfaceIpPortRules); }
IRegisterIcmpEvent* IcmpRules() {
  return InterfaceBroker::Get<IRegisterIcmpEvent>(IRegisterIcmpEvent::kModule, IRegisterIcmpEvent::kInterface);
}

}  // namespace

// The service's domains are pathviewcloud.com (its cloud) and appneta.com,
// its site https://www.appneta.com.
const ServiceRule<AppnetaInspector> kAppnetaRules[] = {
    {StoreTls, "Host", "*.pathviewcloud.com", kAppneta},
    {StoreTls, "Host", "*.appneta.com", kAppneta},
    {StoreTls, "Host", "Apparent Networks Inc", kAppneta},
    {StoreTls, "Host", "AppareNet System", kAppneta},
    {StoreTls, "Host", "AppareNet Sequencer", kAppneta},
    {StoreHttp, "User-Agent", "ANI_NetTest*", kPathtest},
    {StoreHttp, "Server", "ANI_NetTest*", kPathtest},
    {StoreHttp, "POST", "/nettest*", kPathtest},
    {StoreHttp, "Host", "*.appneta.com", kAppneta},
    {StoreHttp, "Referer", "https://www.appneta.com*", kAppneta},
    ServiceRuleEnd<AppnetaInspector>(),
};

bool InitAppnetaPlugin() {
  RegisterProtocol("PATHTEST");
  RegisterProtocol("PATHVIEW");
  RegisterProtocol("APPNETA");
  return true;
}

void AppnetaInspector::SetProbeRules(bool add) {
  const InspectorCallback udp = InspectorCallback::Bind<&A::InspectUdp>(this);
  for (IpPortRuleStore* store : {PortRules(), RtpRules()}) {
    if (add)
      AddPortRule(store, kTransportUdp, udp, 0);
    else
      RemovePortRule(store, kTransportUdp, udp, 0);
  }
  IRegisterIcmpEvent* icmp = IcmpRules();
  if (!icmp) return;
  const InspectorCallback message = InspectorCallback::Bind<&A::InspectIcmp>(this);
  for (const auto& tc : kIcmpTypes) {
    if (add)
      icmp->AddRule(tc[0], tc[1], message, kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
    else
      icmp->RemoveRule(tc[0], tc[1], message);
  }
}

void AppnetaInspector::Initialize() {
  pathtest_id_ = GetProtocolId("PATHTEST");
  pathview_id_ = GetProtocolId("PATHVIEW");
  appneta_id_ = GetProtocolId("APPNETA");
  SetProbeRules(true);
  stores_ = FetchServiceRuleStores();
  AddServiceRules(this, kAppnetaRules, stores_);
}

void AppnetaInspector::ExitThread() {
  SetProbeRules(false);
  RemoveServiceRules(this, kAppnetaRules, StillPublished(stores_));
  stores_ = {};
}

int32_t AppnetaInspector::ProbeProtocol(uint8_t type) const {
  if (type == kPathtestProbe) return pathtest_id_;
  if (type == kPathviewProbe || type == kPathviewProbeAlt) return pathview_id_;
  return 0;
}

int32_t AppnetaInspector::MatchDatagram(const FlowBuffer& b, uint64_t from, uint64_t length) const {
  for (const DatagramProbe& probe : kDatagramProbes) {
    if (length < probe.least) continue;
    if (b.Compare(from + probe.offset, kProbeSignature, sizeof kProbeSignature) != 0) continue;
    if (b.Compare(from + probe.offset + sizeof kProbeSignature, probe.tail, probe.tail_length) != 0) continue;
    return ProbeProtocol(probe.tail[0]);
  }
  return 0;
}

int32_t AppnetaInspector::MatchIcmp(const uint8_t* m, uint64_t n) const {
  if (!m || n < kEchoPayload + 5) return 0;
  uint64_t type_at = kEchoPayload + sizeof kProbeSignature;
  if (murb_memcmp(m + kEchoPayload, kProbeSignature, sizeof kProbeSignature) != 0) {
    if (n < kQuotedPayload + 5 || murb_memcmp(m + kQuotedPayload, kProbeSignature, sizeof kProbeSignature) != 0)
      return 0;
    type_at = kQuotedPayload + sizeof kProbeSignature;
  }
  return ProbeProtocol(m[type_at]);
}

uint32_t AppnetaInspector::InspectUdp(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                      lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t p = b.read_position < b.Begin() ? b.Begin() : b.read_position;
  const int32_t id = MatchDatagram(b, p, b.End() - p);
  if (id != 0 && id == pathview_id_) return PushPathview(parent, packet, tuple, conn);
  if (id != 0) return PushPathtest(parent, packet, tuple, conn);
  const uint64_t packets = conn->buffers[0].PacketCount() + conn->buffers[1].PacketCount();
  return packets < kMaxUdpPackets ? kMoreData : kNoMatch;
}

uint32_t AppnetaInspector::InspectIcmp(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                       lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || !packet.data) return kNoMatch;
  const int32_t id = MatchIcmp(packet.data + packet.offset, packet.Remaining());
  if (id == 0) return kNoMatch;
  return id == pathview_id_ ? PushPathview(parent, packet, tuple, conn) : PushPathtest(parent, packet, tuple, conn);
}

}  // namespace zorv
