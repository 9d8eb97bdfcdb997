#include "ultraviolet_inspector.h"

#include "zorv/app_pusher.h"
#include "framework/dns/dns_parent.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/learnt_address.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "ultraviolet_ids.h"

namespace zorv {

bool UltravioletInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kUltravioletServersEvent, &AddressesSize,
                                                         &SerializeAddresses, &AddressesSize, &DeserializeAddresses);
}

uint32_t UltravioletInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t UltravioletInspector::PushProtocolId(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, protocol_id());
  return kDone;
}

uint32_t UltravioletInspector::PostServerAddresses(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  IDnsParent* dns = DnsParentOf(parent);
  if (!dns) return kNoMatch;
  // Every address that can name one server travels: the unspecified
  // address would become the store's "any address", and a multicast group
  // or the broadcast address names no server.  One message bounds how many.
  PostLearnableAddresses(kUltravioletServersEvent, dns->Addresses());
  return kNoMatch;
}

void UltravioletInspector::OnSyncEvent(const void* payload, uint32_t size) {
  if (!payload) return;
  IpPortRuleStore* ports = PublishedIpPortRules();
  if (!ports) return;
  // Whole addresses only: a remainder is ignored.
  const uint32_t count = size / sizeof(IpAddr);
  InspectorCallback callback = InspectorCallback::Bind<&UltravioletInspector::PushProtocolId>(this);
  const auto* bytes = static_cast<const uint8_t*>(payload);
  for (uint32_t i = 0; i < count; ++i) {
    IpAddr address;
    murb_memcpy(&address, bytes + i * sizeof(IpAddr), sizeof address);
    if (!IsLearnableAddress(address)) continue;
    IpAddr last = address;
    uint8_t proto = kTransportTcp;
    uint16_t any_low = 0;
    uint16_t any_high = 0;
    ports->AddRule(proto, callback, any_low, any_high, address, last, kUltravioletServersEvent, kLearntServerSeconds,
                   kExpiryRenewOnUse, kPriorityDefault);
  }
}

}  // namespace zorv
