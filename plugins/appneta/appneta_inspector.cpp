#include "appneta_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/icmp_interfaces.h"
#include "zorv/murb_c.h"
#include "framework/rule_helpers.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

using A = AppnetaInspector;
constexpr ServiceCallback<A> kPushPathtest = ServiceCall<&A::PushPathtest>;
constexpr ServiceCallback<A> kPushAppneta = ServiceCall<&A::PushAppneta>;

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

IpPortRuleStore* RtpRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleRtp, kIfaceIpPortRules); }
IRegisterIcmpEvent* IcmpRules() {
  return InterfaceBroker::Get<IRegisterIcmpEvent>(IRegisterIcmpEvent::kModule, IRegisterIcmpEvent::kInterface);
}

}  // namespace

// The service's domains are pathviewcloud.com (its cloud) and appneta.com,
// its site https://www.appneta.com.
const ServiceRule<AppnetaInspector> AppnetaInspector::kServiceRules[] = {
    {StoreTls, "Host", "*.pathviewcloud.com", kPushAppneta},
    {StoreTls, "Host", "*.appneta.com", kPushAppneta},
    {StoreTls, "Host", "Apparent Networks Inc", kPushAppneta},
    {StoreTls, "Host", "AppareNet System", kPushAppneta},
    {StoreTls, "Host", "AppareNet Sequencer", kPushAppneta},
    {StoreHttp, "User-Agent", "ANI_NetTest*", kPushPathtest},
    {StoreHttp, "Server", "ANI_NetTest*", kPushPathtest},
    {StoreHttp, "POST", "/nettest*", kPushPathtest},
    {StoreHttp, "Host", "*.appneta.com", kPushAppneta},
    {StoreHttp, "Referer", "https://www.appneta.com*", kPushAppneta},
    ServiceRuleEnd<AppnetaInspector>(),
};

void AppnetaInspector::SetProbeRules(bool add) {
  const InspectorCallback udp = InspectorCallback::Bind<&A::InspectUdp>(this);
  if (add)
    AddPortRule(RtpRules(), kTransportUdp, udp, 0);
  else
    RemovePortRule(RtpRules(), kTransportUdp, udp, 0);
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

void AppnetaInspector::OnBind() { SetProbeRules(true); }

void AppnetaInspector::OnUnbind() { SetProbeRules(false); }

uint32_t AppnetaInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t AppnetaInspector::PushPathtest(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, pathtest_id());
  return kDone;
}

uint32_t AppnetaInspector::PushPathview(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, pathview_id());
  return kDone;
}

uint32_t AppnetaInspector::PushAppneta(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, appneta_id());
  return kDone;
}

int32_t AppnetaInspector::ProbeProtocol(uint8_t type) const {
  if (type == kPathtestProbe) return pathtest_id();
  if (type == kPathviewProbe || type == kPathviewProbeAlt) return pathview_id();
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
  if (id != 0 && id == pathview_id()) return PushPathview(parent, packet, tuple, conn);
  if (id != 0) return PushPathtest(parent, packet, tuple, conn);
  const uint64_t packets = conn->buffers[0].PacketCount() + conn->buffers[1].PacketCount();
  return packets < kMaxUdpPackets ? kMoreData : kNoMatch;
}

uint32_t AppnetaInspector::InspectIcmp(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                       lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || !packet.data) return kNoMatch;
  const int32_t id = MatchIcmp(packet.data + packet.offset, packet.Remaining());
  if (id == 0) return kNoMatch;
  return id == pathview_id() ? PushPathview(parent, packet, tuple, conn) : PushPathtest(parent, packet, tuple, conn);
}

}  // namespace zorv
