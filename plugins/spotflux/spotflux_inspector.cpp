#include "spotflux_inspector.h"

#include "framework/dns/dns_parent.h"
#include "framework/learnt_address.h"
#include "framework/module_ids.h"
#include "framework/rule_helpers.h"
#include "framework/sync_serializers.h"
#include "zorv/broker.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/murb_c.h"
#include "zorv/sync_events.h"

namespace zorv {
namespace {

// Posts the answer's first address under `event`.
void PostFirstAnswer(ParentDpi* parent, SyncEventId event) {
  IDnsParent* dns = DnsParentOf(parent);
  if (!dns) return;
  const lyx::vector<IpAddr>& addresses = dns->Addresses();
  if (addresses.empty() || !IsLearnableAddress(addresses[0])) return;
  PostSyncEvent(event, &addresses[0], sizeof(IpAddr));
}

// The one address of an event's payload, when it can name a server.
bool ReadServer(const void* payload, uint32_t size, IpAddr& out) {
  if (!payload || size != sizeof out) return false;
  murb_memcpy(&out, payload, sizeof out);
  return IsLearnableAddress(out);
}

}  // namespace

bool SpotfluxInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kSpotfluxTunnelServerEvent, &AddressesSize,
                                                         &SerializeAddresses, &AddressesSize, &DeserializeAddresses) &&
         DistributedSyncEvent::RegisterSyncSerialization(kSpotfluxIpsecServerEvent, &AddressesSize,
                                                         &SerializeAddresses, &AddressesSize, &DeserializeAddresses);
}

uint32_t SpotfluxInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t SpotfluxInspector::PostTunnelServer(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  PostFirstAnswer(parent, kSpotfluxTunnelServerEvent);
  return kNoMatch;
}

uint32_t SpotfluxInspector::PostIpsecServer(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  PostFirstAnswer(parent, kSpotfluxIpsecServerEvent);
  return kNoMatch;
}

void SpotfluxInspector::AddServerRules(const void* payload, uint32_t size) {
  IpAddr server;
  if (!ReadServer(payload, size, server)) return;
  IpPortRuleStore* store = InterfaceBroker::Get<IpPortRuleStore>(kModuleOpenvpn, kIfaceIpPortRules);
  if (!store) return;
  const InspectorCallback push = InspectorCallback::Bind<&SpotfluxInspector::AppendProtocolId>(this);
  for (uint8_t transport : {kTransportUdp, kTransportTcp}) {
    uint16_t any_port = 0;
    IpAddr first = server;
    IpAddr last = server;
    store->AddRule(transport, push, any_port, any_port, first, last, kSpotfluxTunnelServerEvent,
                   kSpotfluxServerSeconds, kExpiryRenewOnUse, kPriorityDefault);
  }
}

void SpotfluxInspector::AddIpsecRules(const void* payload, uint32_t size) {
  IpAddr server;
  if (!ReadServer(payload, size, server)) return;
  IpPortRuleStore* store = PublishedIpPortRules();
  if (!store) return;
  const InspectorCallback push = InspectorCallback::Bind<&SpotfluxInspector::AppendProtocolId>(this);
  for (uint16_t port : {kIkePort, kIkeNatPort})
    AddLearntRule(store, kTransportUdp, push, server, port, kSpotfluxIpsecServerEvent, kSpotfluxServerSeconds,
                  kExpiryRenewOnUse, kPriorityWeak);
}

}  // namespace zorv
