#include "gadu_inspector.h"

#include "framework/dns/dns_name_rules.h"
#include "framework/learnt_address.h"
#include "framework/rule_helpers.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/sync_events.h"

namespace zorv {

// The web and TLS rules: each domain and its sub-domains as Host, the
// desktop and Android clients' User-Agents, and the sub-domains as TLS
// server names; then the DNS answer for the media relay host.
const ServiceRule<GadugaduInspector> GadugaduInspector::kServiceRules[] = {
    {StoreHttp | AlsoSubdomains, "Host", kGaduDomain, ServiceCall<&GadugaduInspector::PushService>},
    {StoreHttp | AlsoSubdomains, "Host", kGaduLegacyDomain, ServiceCall<&GadugaduInspector::PushService>},
    {StoreHttp, "User-Agent", "GG-Phoenix/*", ServiceCall<&GadugaduInspector::PushService>, kPriorityWeak},
    {StoreHttp, "User-Agent", "GG-Android/*", ServiceCall<&GadugaduInspector::PushService>, kPriorityWeak},
    {StoreTls, "Host", "*.gg.pl", ServiceCall<&GadugaduInspector::PushService>},
    {StoreTls, "Host", "*.gadu-gadu.pl", ServiceCall<&GadugaduInspector::PushService>},
    {StoreThird, kDnsNameKey, kGaduMediaHost, ServiceCall<&GadugaduInspector::OnMediaHostAnswer>},
    ServiceRuleEnd<GadugaduInspector>(),
};

bool GadugaduInspector::OnInitPlugin() {
  const SyncEventId events[] = {kEndpointEvent, kMediaHostEvent, kMediaPeerEvent};
  for (SyncEventId id : events)
    if (!DistributedSyncEvent::RegisterSyncSerialization(id, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints))
      return false;
  return true;
}

bool PostGaduEndpoint(SyncEventId id, const IpAddr& address, uint16_t port) {
  if (address.IsUnspecified()) return false;
  Endpoint endpoint;
  endpoint.address = address;
  endpoint.port = port;
  endpoint.transport = kTransportUdp;
  return PostSyncEvent(id, &endpoint, sizeof endpoint);
}

uint32_t GadugaduInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t GadugaduInspector::PushService(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                        lyx::intrusive_ptr<Conn>& conn) {
  return PushProtocolId(parent, packet, tuple, conn);
}

uint32_t GadugaduInspector::PushMedia(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushTwoProtocols(conn, protocol_id(kGadu), protocol_id(kMedia));
  return kDone;
}

bool GadugaduInspector::AddLearnt(const void* payload, uint32_t size, const InspectorCallback& callback,
                                  SyncEventId event, ExpiryType type, bool any_port) {
  IpPortRuleStore* rules = PublishedIpPortRules();
  // One endpoint exactly: a payload of any other size is not ours.
  if (!rules || !payload || size != sizeof(Endpoint)) return false;
  const auto& endpoint = *static_cast<const Endpoint*>(payload);
  if (!any_port)
    return AddLearntRule(rules, endpoint.transport, callback, endpoint.address, endpoint.port, event,
                         kLearntSeconds, type);
  // Any port of one real address; the unspecified address would be any
  // host.
  if (endpoint.address.IsUnspecified()) return false;
  IpAddr first = endpoint.address;
  IpAddr last = endpoint.address;
  uint8_t transport = endpoint.transport;
  uint16_t any_low = 0;
  uint16_t any_high = 0;
  return rules->AddRule(transport, callback, any_low, any_high, first, last, event, kLearntSeconds, type,
                        kPriorityDefault);
}

bool GadugaduInspector::OnMediaHostEvent(const void* payload, uint32_t size) {
  return AddLearnt(payload, size, InspectorCallback::Bind<&GadugaduInspector::OnMediaHostFlow>(this),
                   kMediaHostEvent, kExpiryRenewOnUse, true);
}

bool GadugaduInspector::OnEndpointEvent(const void* payload, uint32_t size) {
  return AddLearnt(payload, size, InspectorCallback::Bind<&GadugaduInspector::OnEndpointFlow>(this),
                   kEndpointEvent, kExpiryRenewOnUse, false);
}

bool GadugaduInspector::OnMediaPeerEvent(const void* payload, uint32_t size) {
  return AddLearnt(payload, size, InspectorCallback::Bind<&GadugaduInspector::OnMediaPeerFlow>(this),
                   kMediaPeerEvent, kExpirySingleUse, true);
}

}  // namespace zorv
