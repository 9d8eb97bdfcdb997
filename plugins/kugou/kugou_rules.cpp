// The kugou plug-in's registration, port rules and rule table.
#include "kugou_inspector.h"

#include "framework/log.h"
#include "zorv/protocol.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/module_ids.h"

namespace zorv::kugou {

namespace {

constexpr uint16_t kPorts[] = {KugouInspector::kPort, 0};

using Row = ServiceRule<KugouInspector>;
constexpr auto kPush = ServiceCall<&KugouInspector::PushKugou>;

// kugou.com is the main domain (www.kugou.com and web.kugou.com its web
// hosts, cdn.kugou.com its content delivery), kgimg.com, kugoo.com and
// kugou.net further ones, kugou.cn the main name under .cn.
const Row kRules[] = {
    {StoreHttp, "Host", "kgimg.com", kPush},
    {StoreHttp | StoreTls, "Host", "*.kgimg.com", kPush},
    {StoreHttp, "Host", "kugoo.com", kPush},
    {StoreHttp, "Host", "*.kugoo.com", kPush},
    {StoreHttp, "Host", "kugou.com", kPush},
    {StoreHttp | StoreTls, "Host", "*.kugou.com", kPush},
    {StoreHttp, "Host", "kugou.net", kPush},
    {StoreHttp, "Host", "*.kugou.net", kPush},
    {StoreHttp, "Host", "kugou.cn", kPush},
    {StoreHttp, "Host", "*.kugou.cn", kPush},
    {StoreHttp, "Host", "*.cdn.kugou.com", ServiceCall<&KugouInspector::InspectRedirect>},
    {StoreHttp, "User-Agent", "kugou/*", kPush, kPriorityWeak},
    {StoreHttp, "User-Agent", "KuGou*", kPush, kPriorityWeak},
    {StoreHttp, "POST", "/", ServiceCall<&KugouInspector::InspectPostBody>, kPriorityWeak},
    {StoreHttp, "Referer", "http://www.kugou.com/*", kPush, kPriorityWeak},
    {StoreThird, "Referer", "http://web.kugou.com/*", kPush},
    ServiceRuleEnd<KugouInspector>(),
};

constexpr ServiceStoreId kRtmpStore{kModuleRtmp, kIfaceKeyValueRules};

}  // namespace

bool InitKugouPlugin() {
  RegisterProtocol("KUGOU");
  return DistributedSyncEvent::RegisterSyncSerialization(KugouInspector::kEndpointEvent, &EndpointsWireSize,
                                                         &SerializeEndpoints, &EndpointsHostSize,
                                                         &DeserializeEndpoints) &&
         DistributedSyncEvent::RegisterSyncSerialization(KugouInspector::kHostEvent, &CopyEventSize,
                                                         &CopyEventPayload, &CopyEventSize, &CopyEventPayload);
}

bool KugouInspector::InitThread() {
  const bool endpoints = RegisterSyncHandler(kEndpointEvent, this, [](void* c, const void* p, uint32_t n) {
    static_cast<KugouInspector*>(c)->AddServerEndpointRule(p, n);
  });
  const bool hosts = endpoints && RegisterSyncHandler(kHostEvent, this, [](void* c, const void* p, uint32_t n) {
    static_cast<KugouInspector*>(c)->AddServerHostRule(p, n);
  });
  if (!hosts) {
    ZORV_LOG_WARNING(ZORV_PLACE("kugou::KugouInspector::InitThread"), "Unable to register Kugou sync event");
    return false;
  }
  return true;
}

void KugouInspector::Initialize() {
  kugou_id_ = GetProtocolId("KUGOU");
  port_rules_.Bind(InspectorCallback::Bind<&KugouInspector::InspectDatagram>(this), kTransportUdp, kPorts);
  stores_ = FetchServiceRuleStores(kRtmpStore);
  AddServiceRules(this, kRules, stores_);
}

void KugouInspector::ExitThread() {
  port_rules_.Unbind();
  RemoveServiceRules(this, kRules, StillPublished(stores_));
  stores_ = {};
  ClearSyncHandler(kEndpointEvent, this);
  ClearSyncHandler(kHostEvent, this);
}

uint32_t KugouInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

}  // namespace zorv::kugou
