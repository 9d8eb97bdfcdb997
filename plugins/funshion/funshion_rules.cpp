// The funshion plug-in's event serializations and learnt rules.
#include "funshion_inspector.h"

#include <cstring>

#include "zorv/ip_port_rule_store.h"
#include "framework/learnt_address.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"

namespace zorv::funshion {

bool FunshionInspector::OnInitPlugin() {
  for (SyncEventId id : {FunshionInspector::kServerEvent, FunshionInspector::kPeerEndpointEvent,
                         FunshionInspector::kPeerServerEvent})
    if (!DistributedSyncEvent::RegisterSyncSerialization(id, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints))
      return false;
  return true;
}

void FunshionInspector::AddLearntRules(SyncEventId event, const InspectorCallback& callback, const void* payload,
                                       uint32_t size) {
  IpPortRuleStore* ports = PublishedIpPortRules();
  if (!ports || !payload) return;
  const uint32_t count = size / sizeof(Endpoint);
  const uint8_t* records = static_cast<const uint8_t*>(payload);
  for (uint32_t i = 0; i < count && i < kMaxRecords; ++i) {
    Endpoint e;
    std::memcpy(&e, records + i * sizeof(Endpoint), sizeof(e));
    // A rule on any address would claim every UDP flow.
    if (e.transport != kTransportUdp || !IsLearnableAddress(e.address)) continue;
    IpAddr first = e.address;
    IpAddr last = e.address;
    uint8_t proto = e.transport;
    ports->AddRule(proto, callback, e.port, e.port, first, last, event, kLearntSeconds, kExpiryRenewOnUse,
                   kPriorityDefault);
  }
}

void FunshionInspector::OnServerEvent(const void* payload, uint32_t size) {
  AddLearntRules(kServerEvent, InspectorCallback::Bind<&FunshionInspector::PushFunshion>(this), payload, size);
}
void FunshionInspector::OnPeerEndpointEvent(const void* payload, uint32_t size) {
  AddLearntRules(kPeerEndpointEvent, InspectorCallback::Bind<&FunshionInspector::InspectPeerEndpoint>(this), payload,
                 size);
}
void FunshionInspector::OnPeerServerEvent(const void* payload, uint32_t size) {
  AddLearntRules(kPeerServerEvent, InspectorCallback::Bind<&FunshionInspector::LearnPeerEndpoint>(this), payload,
                 size);
}

}  // namespace zorv::funshion
