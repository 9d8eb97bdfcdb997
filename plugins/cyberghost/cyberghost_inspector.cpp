#include "cyberghost_inspector.h"

#include "framework/dns/dns_parent.h"
#include "framework/learnt_address.h"
#include "framework/module_ids.h"
#include "framework/rule_helpers.h"
#include "framework/sync_serializers.h"
#include "framework/tls/tls_parent.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/murb_c.h"
#include "zorv/sync_events.h"

namespace zorv {
namespace {

using C = CyberghostInspector;
constexpr auto kPush = ServiceCallOf<C, &C::AppendProtocolId>;

constexpr char kIssuerMark[] = "CyberGhost";
constexpr uint64_t kIssuerMarkLength = sizeof kIssuerMark - 1;

// Posts the answer's first address as a server of `transport` on `port`.
void PostFirstAnswer(ParentDpi* parent, uint8_t transport, uint16_t port) {
  IDnsParent* dns = DnsParentOf(parent);
  if (!dns || dns->Addresses().empty() || !IsLearnableAddress(dns->Addresses()[0])) return;
  Endpoint server;
  server.address = dns->Addresses()[0];
  server.port = port;
  server.transport = transport;
  PostSyncEvent(kCyberghostServerEvent, &server, sizeof server);
}

}  // namespace

// The service's site, its servers' certificates and the domain under
// which it names its VPN servers (their IPsec and L2TP addresses among
// them).  It runs no PPTP servers today, so no DNS rule teaches one
// (docs/vpn-services.md).
const ServiceRule<C> C::kServiceRules[] = {
    {StoreHttp | AlsoSubdomains, "Host", "cyberghostvpn.com", kPush},
    {StoreTls | AlsoSubdomains, "Host", "cyberghostvpn.com", kPush},
    {StoreTls, "Host", "Server", ServiceCall<&C::Inspect>},
    {StoreThird, kDnsNameKey, "*.cg-dialup.net", ServiceCall<&C::OnL2tpAnswer>},
    ServiceRuleEnd<C>(),
};

bool C::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kCyberghostServerEvent, &EndpointsWireSize,
                                                         &SerializeEndpoints, &EndpointsHostSize,
                                                         &DeserializeEndpoints);
}

uint32_t C::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  tls::ITlsParent* tls = parent ? static_cast<tls::ITlsParent*>(parent->GetInterface(kIfaceTlsParent)) : nullptr;
  if (!tls) return kNoMatch;
  const FlowString issuer = tls->GetIssuerName();
  if (!issuer.buffer || issuer.length < kIssuerMarkLength || !issuer.Buffered()) return kNoMatch;
  const uint64_t end = issuer.start + issuer.length;
  const uint64_t found = issuer.buffer->Find(issuer.start, kIssuerMark, kIssuerMarkLength, end);
  if (found >= end || found > end - kIssuerMarkLength) return kNoMatch;
  return AppendProtocolId(parent, packet, tuple, conn);
}

uint32_t C::OnL2tpAnswer(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  PostFirstAnswer(parent, kTransportUdp, 0);
  return kNoMatch;
}

uint32_t C::OnPptpAnswer(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  PostFirstAnswer(parent, kTransportTcp, kPptpPort);
  return kNoMatch;
}

void C::OnServerEvent(const void* payload, uint32_t size) {
  Endpoint server;
  // The payload's first record; a payload shorter than one is none.
  if (size < sizeof server || !ReadLearntAddress(payload, sizeof server, &server)) return;
  // The rule takes the record's transport and port as they stand: the
  // answers post an L2TP server (UDP, any port) or a PPTP server (TCP
  // 1723); another engine instance may post any other.
  IpPortRuleStore* ports = PublishedIpPortRules();
  if (!ports) return;
  uint8_t proto = server.transport;
  uint16_t low = server.port;
  uint16_t high = server.port;
  IpAddr first = server.address;
  IpAddr last = server.address;
  ports->AddRule(proto, InspectorCallback::Bind<&C::AppendProtocolId>(this), low, high, first, last,
                 kCyberghostServerEvent, kServerSeconds, kExpiryRenewOnUse, kPriorityDefault);
}

}  // namespace zorv
