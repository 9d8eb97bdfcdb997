#include "tokbox_inspector.h"

#include "framework/dns/dns_name_rules.h"
#include "framework/log.h"
#include "zorv/protocol.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "tokbox_ids.h"

namespace zorv {
namespace {

using T = TokboxInspector;
constexpr ServiceCallback<T> kPushTokbox = ServiceCall<&T::PushTokbox>;

}  // namespace

// The platform (tokbox.com) and its developer platform (opentok.com).
const ServiceRule<TokboxInspector> kTokboxServiceRules[] = {
    {StoreHttp, "Host", "tokbox.com", kPushTokbox},
    {StoreHttp, "Host", "*.tokbox.com", kPushTokbox},
    {StoreHttp, "Host", "opentok.com", kPushTokbox},
    {StoreHttp, "Host", "*.opentok.com", kPushTokbox},
    {StoreTls, "Host", "*.tokbox.com", kPushTokbox},
    {StoreTls, "Host", "*.opentok.com", kPushTokbox},
    ServiceRuleEnd<TokboxInspector>(),
};
// Flash media servers stream over RTMP; the others carry RTP over UDP.
const char* const kTokboxFlashServers = "*-fms.tokbox.com";
const char* const kTokboxMediaServers = "*-oms.tokbox.com";

bool InitTokboxPlugin() {
  RegisterProtocol("TOKBOX");
  return DistributedSyncEvent::RegisterSyncSerialization(kTokboxServersEvent, &EndpointsWireSize,
                                                         &SerializeEndpoints, &EndpointsHostSize,
                                                         &DeserializeEndpoints) &&
         DistributedSyncEvent::RegisterSyncSerialization(kTokboxHostPairsEvent, &AddressesSize,
                                                         &SerializeAddresses, &AddressesSize, &DeserializeAddresses);
}

bool TokboxInspector::InitThread() {
  const bool registered =
      RegisterSyncHandler(kTokboxServersEvent, this,
                          [](void* self, const void* payload, uint32_t size) {
                            static_cast<T*>(self)->AddServerRule(payload, size);
                          }) &&
      RegisterSyncHandler(kTokboxHostPairsEvent, this, [](void* self, const void* payload, uint32_t size) {
        static_cast<T*>(self)->RegisterHostPair(payload, size);
      });
  if (!registered) {
    ZORV_LOG_WARNING(ZORV_PLACE("TokboxInspector::InitThread"), "Unable to register Tokbox sync events");
    return false;
  }
  return true;
}

void TokboxInspector::EditDnsRules(bool add) {
  const InspectorCallback pairs = InspectorCallback::Bind<&T::LearnHostPair>(this);
  const InspectorCallback servers = InspectorCallback::Bind<&T::LearnServer>(this);
  if (add) {
    dns_names_ = DnsNameRules();
    if (!dns_names_) return;
    dns_names_->AddRule(kDnsNameKey, kTokboxFlashServers, pairs, kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
    dns_names_->AddRule(kDnsNameKey, kTokboxMediaServers, servers, kPriorityDefault, SyncEventId::None, 0,
                        kExpiryFixed);
    return;
  }
  // Left alone when the dns plug-in ended (or changed) since the bind.
  if (dns_names_ && dns_names_ == DnsNameRules()) {
    dns_names_->RemoveRule(kDnsNameKey, kTokboxFlashServers, pairs);
    dns_names_->RemoveRule(kDnsNameKey, kTokboxMediaServers, servers);
  }
  dns_names_ = nullptr;
}

void TokboxInspector::Initialize() {
  tokbox_id_ = GetProtocolId("TOKBOX");
  stores_ = FetchServiceRuleStores();
  AddServiceRules(this, kTokboxServiceRules, stores_);
  EditDnsRules(true);
}

void TokboxInspector::ExitThread() {
  RemoveServiceRules(this, kTokboxServiceRules, StillPublished(stores_));
  stores_ = {};
  EditDnsRules(false);
  ClearSyncHandler(kTokboxServersEvent, this);
  ClearSyncHandler(kTokboxHostPairsEvent, this);
}

}  // namespace zorv
