#include "gadu_inspector.h"

#include "zorv/broker.h"
#include "framework/dns/dns_name_rules.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/learnt_address.h"
#include "framework/log.h"
#include "zorv/protocol.h"
#include "zorv/sync_events.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {


// The web and TLS rules: each domain and its sub-domains as Host, the
// desktop and Android clients' User-Agents, and the sub-domains as TLS
// server names.
const ServiceRule<GadugaduInspector> kServiceRules[] = {
    {StoreHttp | AlsoSubdomains, "Host", kGaduDomain, ServiceCall<&GadugaduInspector::PushService>},
    {StoreHttp | AlsoSubdomains, "Host", kGaduLegacyDomain, ServiceCall<&GadugaduInspector::PushService>},
    {StoreHttp, "User-Agent", "GG-Phoenix/*", ServiceCall<&GadugaduInspector::PushService>, kPriorityWeak},
    {StoreHttp, "User-Agent", "GG-Android/*", ServiceCall<&GadugaduInspector::PushService>, kPriorityWeak},
    {StoreTls, "Host", "*.gg.pl", ServiceCall<&GadugaduInspector::PushService>},
    {StoreTls, "Host", "*.gadu-gadu.pl", ServiceCall<&GadugaduInspector::PushService>},
    ServiceRuleEnd<GadugaduInspector>(),
};

IpPortRuleStore* PortRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules); }

template <bool (GadugaduInspector::*Handler)(const void*, uint32_t)>
void Handle(void* context, const void* payload, uint32_t size) {
  (static_cast<GadugaduInspector*>(context)->*Handler)(payload, size);
}

}  // namespace

bool InitGadugaduPlugin() {
  RegisterProtocol("GADUGADU");
  RegisterProtocol("GADUMDIA");
  const SyncEventId events[] = {GadugaduInspector::kEndpointEvent, GadugaduInspector::kMediaHostEvent,
                                GadugaduInspector::kMediaPeerEvent};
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

bool GadugaduInspector::InitThread() {
  struct HandlerRow {
    SyncEventId id;
    SyncHandler handler;
  };
  const HandlerRow rows[] = {
      {kEndpointEvent, &Handle<&GadugaduInspector::OnEndpointEvent>},
      {kMediaHostEvent, &Handle<&GadugaduInspector::OnMediaHostEvent>},
      {kMediaPeerEvent, &Handle<&GadugaduInspector::OnMediaPeerEvent>},
  };
  for (const HandlerRow& row : rows)
    if (!RegisterSyncHandler(row.id, this, row.handler)) {
      ZORV_LOG_WARNING(ZORV_PLACE("GadugaduInspector::InitThread"), "Unable to register gadugadu sync event");
      return false;
    }
  return true;
}

void GadugaduInspector::Initialize() {
  gadu_id_ = GetProtocolId("GADUGADU");
  media_id_ = GetProtocolId("GADUMDIA");
  stores_ = FetchServiceRuleStores();
  AddServiceRules(this, kServiceRules, stores_);
  dns_names_ = DnsNameRules();
  if (dns_names_)
    dns_names_->AddRule(kDnsNameKey, kGaduMediaHost, InspectorCallback::Bind<&GadugaduInspector::OnMediaHostAnswer>(this),
                        kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
}

void GadugaduInspector::ExitThread() {
  RemoveServiceRules(this, kServiceRules, StillPublished(stores_));
  stores_ = {};
  // The DNS store is left alone when it ended (or changed) since the bind.
  if (dns_names_ && dns_names_ == DnsNameRules())
    dns_names_->RemoveRule(kDnsNameKey, kGaduMediaHost,
                           InspectorCallback::Bind<&GadugaduInspector::OnMediaHostAnswer>(this));
  dns_names_ = nullptr;
  ClearSyncHandler(kEndpointEvent, this);
  ClearSyncHandler(kMediaHostEvent, this);
  ClearSyncHandler(kMediaPeerEvent, this);
}

bool GadugaduInspector::AddLearnt(const void* payload, uint32_t size, const InspectorCallback& callback,
                                  SyncEventId event, ExpiryType type, bool any_port) {
  IpPortRuleStore* rules = PortRules();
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
