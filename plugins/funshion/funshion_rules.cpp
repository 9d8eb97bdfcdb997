// The funshion plug-in's registration, rules and learnt rules.
#include "funshion_inspector.h"

#include <cstring>

#include "zorv/broker.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/key_value_rule_store.h"
#include "framework/learnt_address.h"
#include "framework/log.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/module_ids.h"

namespace zorv::funshion {

namespace {


using Member = uint32_t (FunshionInspector::*)(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&);
struct KeyRule {
  const char* key;
  const char* value;
  InspectorCallback (*callback)(FunshionInspector*);
};
template <Member M>
InspectorCallback Own(FunshionInspector* self) {
  return InspectorCallback::Bind<M>(self);
}

// funshion.com is the main domain, fun.tv the second.
const KeyRule kHttpRules[] = {
    {"Host", "*.funshion.com", &Own<&FunshionInspector::PushFunshion>},
    {"Host", "funshion.com", &Own<&FunshionInspector::PushFunshion>},
    {"Host", "*.fun.tv", &Own<&FunshionInspector::PushFunshion>},
    {"GET", "/livestream/*", &Own<&FunshionInspector::InspectLiveStream>},
    {"Server", "funshion", &Own<&FunshionInspector::PushWithVideo>},
    {"Server", "funshion/*", &Own<&FunshionInspector::PushWithVideo>},
};
const KeyRule kDnsRules[] = {
    {"Name", FunshionInspector::kServerHost, &Own<&FunshionInspector::LearnUdpServer>},
    {"Name", FunshionInspector::kPeerServerHost, &Own<&FunshionInspector::LearnPeerServers>},
};

struct PortRule {
  uint8_t proto;
  uint16_t port;
  InspectorCallback (*callback)(FunshionInspector*);
};
const PortRule kPortRules[] = {
    {kTransportTcp, 0, &Own<&FunshionInspector::InspectTcpStart>},
    {kTransportUdp, FunshionInspector::kPeerPort, &Own<&FunshionInspector::InspectPeerDatagram>},
    {kTransportUdp, 0, &Own<&FunshionInspector::InspectDatagram>},
};

void SetRules(FunshionInspector* self, bool add) {
  IpPortRuleStore* ports = InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules);
  KeyValueRuleStore* http = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  KeyValueRuleStore* dns = InterfaceBroker::Get<KeyValueRuleStore>(kModuleDns, kIfaceKeyValueRules);
  for (const PortRule& r : kPortRules) {
    if (add)
      AddPortRule(ports, r.proto, r.callback(self), r.port);
    else
      RemovePortRule(ports, r.proto, r.callback(self), r.port);
  }
  auto walk = [&](KeyValueRuleStore* store, const KeyRule* rules, size_t count) {
    if (!store) return;
    for (size_t i = 0; i < count; ++i) {
      const KeyRule& r = rules[i];
      if (add)
        store->AddRule(r.key, r.value, r.callback(self), kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
      else
        store->RemoveRule(r.key, r.value, r.callback(self));
    }
  };
  walk(http, kHttpRules, sizeof(kHttpRules) / sizeof(kHttpRules[0]));
  walk(dns, kDnsRules, sizeof(kDnsRules) / sizeof(kDnsRules[0]));
}

}  // namespace

bool InitFunshionPlugin() {
  RegisterProtocol("FUNSHION");
  RegisterProtocol("FUNSHVID");
  for (SyncEventId id : {FunshionInspector::kServerEvent, FunshionInspector::kPeerEndpointEvent,
                         FunshionInspector::kPeerServerEvent})
    if (!DistributedSyncEvent::RegisterSyncSerialization(id, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints))
      return false;
  return true;
}

bool FunshionInspector::InitThread() {
  const bool ok =
      RegisterSyncHandler(kServerEvent, this,
                          [](void* c, const void* p, uint32_t n) { static_cast<FunshionInspector*>(c)->OnServerEvent(p, n); }) &&
      RegisterSyncHandler(kPeerEndpointEvent, this,
                          [](void* c, const void* p, uint32_t n) {
                            static_cast<FunshionInspector*>(c)->OnPeerEndpointEvent(p, n);
                          }) &&
      RegisterSyncHandler(kPeerServerEvent, this, [](void* c, const void* p, uint32_t n) {
        static_cast<FunshionInspector*>(c)->OnPeerServerEvent(p, n);
      });
  if (!ok) {
    ZORV_LOG_WARNING(ZORV_PLACE("funshion::FunshionInspector::InitThread"), "Unable to register Funshion sync event");
    return false;
  }
  return true;
}

void FunshionInspector::Initialize() {
  funshion_id_ = GetProtocolId("FUNSHION");
  video_id_ = GetProtocolId("FUNSHVID");
  SetRules(this, true);
}

void FunshionInspector::ExitThread() {
  SetRules(this, false);
  ClearSyncHandler(kServerEvent, this);
  ClearSyncHandler(kPeerEndpointEvent, this);
  ClearSyncHandler(kPeerServerEvent, this);
}

void FunshionInspector::AddLearntRules(SyncEventId event, const InspectorCallback& callback, const void* payload,
                                       uint32_t size) {
  IpPortRuleStore* ports = InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules);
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
