#include "pdbox_inspector.h"

#include "framework/dns/dns_name_rules.h"
#include "framework/dns/dns_parent.h"
#include "framework/learnt_address.h"
#include "framework/rule_helpers.h"
#include "framework/sync_serializers.h"
#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/sync_events.h"

namespace zorv {

namespace {

using P = PdboxInspector;
constexpr auto kPushPdbox = ServiceCall<&P::PushPdbox>;
constexpr auto kPushClubbox = ServiceCall<&P::PushClubbox>;

// The name the Clubbox client resolves before it connects.
constexpr const char* kClubboxServerName = "www.clubbox.co.kr";

// A direction's data from its first buffered byte: what the two-packet
// tests read, the client's first packet being kept for the answer.
PacketView FromBegin(const FlowBuffer& b, uint32_t direction, const FlowBuffer& other) {
  PacketView v;
  v.data = &b;
  v.start = b.Begin();
  v.size = b.End() - v.start;
  v.direction = direction;
  v.mine = b.PacketCount();
  v.theirs = other.PacketCount();
  return v;
}

struct Views {
  PacketView mine;
  PacketView client;
};

Views ViewsOf(Conn& conn) {
  const uint32_t d = conn.GetDirection() & 1;
  const FlowBuffer& mine = conn.DirectionBuffer();
  const FlowBuffer& other = conn.OtherBuffer();
  Views v;
  v.mine = FromBegin(mine, d, other);
  v.client = d == 0 ? v.mine : FromBegin(other, 0, mine);
  return v;
}

}  // namespace

// Both services' domains on HTTP (exact and with sub-domains) and TLS, PD
// Box's client User-Agent, and the DNS answers for the Clubbox server.
const ServiceRule<PdboxInspector> PdboxInspector::kServiceRules[] = {
    {StoreHttp | AlsoSubdomains, "Host", "pdbox.co.kr", kPushPdbox},
    {StoreHttp, "User-Agent", "zmagent", kPushPdbox},
    {StoreHttp | AlsoSubdomains, "Host", "clubbox.co.kr", kPushClubbox},
    {StoreTls, "Host", "*.pdbox.co.kr", kPushPdbox},
    {StoreTls, "Host", "*.clubbox.co.kr", kPushClubbox},
    {StoreThird, kDnsNameKey, kClubboxServerName, ServiceCall<&P::OnDnsAnswer>},
    ServiceRuleEnd<PdboxInspector>(),
};

bool PdboxInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kServerEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints);
}

uint32_t PdboxInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t PdboxInspector::PushPdbox(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, protocol_id(kPdbox));
  return kDone;
}

uint32_t PdboxInspector::PushClubbox(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, protocol_id(kClubbox));
  return kDone;
}

uint32_t PdboxInspector::InspectGreeting(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                         lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const Views v = ViewsOf(*conn);
  const uint32_t verdict = CheckGreeting(v.mine, v.client);
  // The client's packet is read again by the server's answer.
  if (verdict == kMoreData && !conn->DirectionBuffer().Sync()) return kNoMatch;
  return verdict == kDone ? PushPdbox(parent, packet, tuple, conn) : verdict;
}

uint32_t PdboxInspector::InspectHandshake(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                          lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const Views v = ViewsOf(*conn);
  const uint32_t verdict = CheckHandshake(v.mine, v.client);
  if (verdict == kMoreData && !conn->DirectionBuffer().Sync()) return kNoMatch;
  return verdict == kDone ? PushPdbox(parent, packet, tuple, conn) : verdict;
}

uint32_t PdboxInspector::InspectHeader(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  switch (CheckHeader(ViewsOf(*conn).mine)) {
    case kPdbox:
      PushProtocolAlways(conn, protocol_id(kPdbox));
      return kDone;
    case kPdboxP2p:
      PushTwoProtocols(conn, protocol_id(kPdbox), protocol_id(kPdboxP2p));
      return kDone;
    default:
      return kNoMatch;
  }
}

uint32_t PdboxInspector::InspectUdp(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                    lyx::intrusive_ptr<Conn>& conn) {
  static constexpr uint8_t kDatagram[] = {0x66, 0x0B, 0x14, 0x00, 0x00, 0x00};
  if (!conn) return kNoMatch;
  const PacketView p = ReadNewestPacketView(*conn);
  if (p.direction != 0 || !p.Equals(0, kDatagram, sizeof kDatagram)) return kNoMatch;
  return PushPdbox(parent, packet, tuple, conn);
}

uint32_t PdboxInspector::InspectClubbox(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                        lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const uint32_t verdict = CheckClubbox(ViewsOf(*conn).mine);
  return verdict == kDone ? PushClubbox(parent, packet, tuple, conn) : verdict;
}

uint32_t PdboxInspector::OnDnsAnswer(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  IDnsParent* dns = DnsParentOf(parent);
  if (!dns || dns->Addresses().empty()) return kNoMatch;
  // The first answer only; one that cannot name a single server (the
  // unspecified, a group or the broadcast address) teaches nothing.
  PostLearntAddress(kServerEvent, dns->Addresses()[0], kTransportTcp);
  return kNoMatch;
}

void PdboxInspector::OnServerEvent(const void* payload, uint32_t size) {
  Endpoint server;
  if (!ReadLearntAddress(payload, size, &server) || server.transport != kTransportTcp) return;
  IpPortRuleStore* ports = PublishedIpPortRules();
  if (!ports) return;
  uint8_t proto = kTransportTcp;
  uint16_t any_low = 0;
  uint16_t any_high = 0;
  IpAddr first = server.address;
  IpAddr last = server.address;
  ports->AddRule(proto, InspectorCallback::Bind<&P::PushClubbox>(this), any_low, any_high, first, last,
                 kServerEvent, kServerSeconds, kExpiryRenewOnUse, kPriorityDefault);
}

}  // namespace zorv
