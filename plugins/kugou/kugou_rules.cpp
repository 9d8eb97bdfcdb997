// The kugou plug-in's event serializations and rule table.
#include "kugou_inspector.h"

#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"

namespace zorv::kugou {

namespace {

constexpr auto kPush = ServiceCall<&KugouInspector::PushKugou>;

}  // namespace

// kugou.com is the main domain (www.kugou.com and web.kugou.com its web
// hosts, cdn.kugou.com its content delivery), kgimg.com, kugoo.com and
// kugou.net further ones, kugou.cn the main name under .cn.
const ServiceRule<KugouInspector> KugouInspector::kServiceRules[] = {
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

bool KugouInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(KugouInspector::kEndpointEvent, &EndpointsWireSize,
                                                         &SerializeEndpoints, &EndpointsHostSize,
                                                         &DeserializeEndpoints) &&
         DistributedSyncEvent::RegisterSyncSerialization(KugouInspector::kHostEvent, &CopyEventSize,
                                                         &CopyEventPayload, &CopyEventSize, &CopyEventPayload);
}

uint32_t KugouInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

}  // namespace zorv::kugou
