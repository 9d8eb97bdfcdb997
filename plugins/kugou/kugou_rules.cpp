// The kugou plug-in's registration, port rules and rule table.
#include "kugou_inspector.h"

#include "zorv/broker.h"
#include "zorv/log.h"
#include "zorv/protocol.h"
#include "zorv/rule_helpers.h"
#include "zorv/sync_events.h"
#include "zorv/sync_serializers.h"

namespace zorv::kugou {

namespace {

constexpr uint8_t kUdp = 17;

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

void SetPortRules(KugouInspector* self, bool add) {
  IpPortRuleStore* ports = InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules);
  const InspectorCallback cb = InspectorCallback::Bind<&KugouInspector::InspectDatagram>(self);
  for (uint16_t port : {KugouInspector::kPort, uint16_t{0}}) {
    if (add)
      AddPortRule(ports, kUdp, cb, port);
    else
      RemovePortRule(ports, kUdp, cb, port);
  }
}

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
  SetPortRules(this, true);
  stores_ = FetchServiceRuleStores(kRtmpStore);
  AddServiceRules(this, kRules, stores_);
}

void KugouInspector::ExitThread() {
  SetPortRules(this, false);
  RemoveServiceRules(this, kRules, StillPublished(stores_));
  stores_ = {};
  ClearSyncHandler(kEndpointEvent, this);
  ClearSyncHandler(kHostEvent, this);
}

uint32_t KugouInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

}  // namespace zorv::kugou
