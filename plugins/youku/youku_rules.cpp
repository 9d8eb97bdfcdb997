// The youku plug-in's registration, its port rules and its rule table.
#include "youku_inspector.h"

#include "framework/log.h"
#include "zorv/protocol.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"

namespace zorv {

namespace {

constexpr PortRuleRow kAnyPortRules[] = {{kTransportTcp, 0}, {kTransportUdp, 0}};

using Row = ServiceRule<YoukuInspector>;
constexpr auto kPush = ServiceCall<&YoukuInspector::PushYouku>;

// The portal's domains: youku.com (main, www.youku.com its web host,
// v.youku.com its video pages), ykimg.com (images) and six more.
const Row kRules[] = {
    {StoreHttp, "Host", "tudou.com", kPush},         {StoreHttp, "Host", "*.tudou.com", kPush},
    {StoreHttp, "Host", "soku.com", kPush},          {StoreHttp, "Host", "*.soku.com", kPush},
    {StoreHttp, "Host", "laifeng.com", kPush},       {StoreHttp, "Host", "*.laifeng.com", kPush},
    {StoreHttp, "Host", "youku.tv", kPush},          {StoreHttp, "Host", "*.youku.tv", kPush},
    {StoreHttp, "Host", "ykcdn.com", kPush},         {StoreHttp, "Host", "*.ykcdn.com", kPush},
    {StoreHttp, "Host", "tdimg.com", kPush},         {StoreHttp, "Host", "*.tdimg.com", kPush},
    {StoreHttp, "Host", "v.youku.com", ServiceCall<&YoukuInspector::OnPlaylist>},
    {StoreHttp | StoreTls, "Host", "youku.com", kPush},
    {StoreHttp | StoreTls, "Host", "*.youku.com", kPush},
    {StoreHttp | StoreTls, "Host", "ykimg.com", kPush},
    {StoreHttp | StoreTls, "Host", "*.ykimg.com", kPush},
    {StoreHttp, "Referer", "http://www.youku.com/*", kPush},
    {StoreHttp, "X-Requested-With", "com.youku.phone", kPush, kPriorityWeak},
    {StoreHttp, "Origin", "http://www.youku.com", kPush, kPriorityWeak},
    {StoreHttp, "X-Umeng-Sdk", "*", ServiceCall<&YoukuInspector::CheckUmeng>, kPriorityWeak},
    {StoreHttp, "POST", "/gupload/create_file", ServiceCall<&YoukuInspector::CheckUploadBody>, kPriorityWeak},
    {StoreHttp, "POST", "/create_file?ver=*", ServiceCall<&YoukuInspector::CheckUploadUri>, kPriorityWeak},
    {StoreHttp, "GET", "/new_slice?ver=*", ServiceCall<&YoukuInspector::CheckSliceUri>, kPriorityWeak},
    {StoreHttp, "GET", "/youku/*", kPush, kPriorityWeak},
    {StoreHttp, "Agent", "IKU/*", kPush, kPriorityWeak},
    {StoreHttp, "User-Agent", "Youku*", kPush, kPriorityWeak},
    {StoreHttp, "User-Agent", "IKU/*", kPush, kPriorityWeak},
    {StoreHttp, "User-Agent", "ikucmc", kPush, kPriorityWeak},
    {StoreHttp, "User-Agent", "ikuacc", kPush, kPriorityWeak},
    {StoreHttp, "User-Agent", "Paike*", kPush, kPriorityWeak},
    ServiceRuleEnd<YoukuInspector>(),
};

}  // namespace

bool InitYoukuPlugin() {
  RegisterProtocol("YOUKU");
  return DistributedSyncEvent::RegisterSyncSerialization(YoukuInspector::kSessionEvent, &CopyEventSize,
                                                         &CopyEventPayload, &CopyEventSize, &CopyEventPayload);
}

bool YoukuInspector::InitThread() {
  if (!RegisterSyncHandler(kSessionEvent, this, [](void* context, const void* payload, uint32_t size) {
        static_cast<YoukuInspector*>(context)->OnSessionEvent(payload, size);
      })) {
    ZORV_LOG_WARNING(ZORV_PLACE("YoukuInspector::InitThread"), ZORV_UNABLE_TO_REGISTER_SYNC_EVENT);
    return false;
  }
  return true;
}

void YoukuInspector::Initialize() {
  youku_id_ = GetProtocolId("YOUKU");
  port_rules_.Bind(this, kAnyPortRules);
  stores_ = FetchServiceRuleStores();
  AddServiceRules(this, kRules, stores_);
}

void YoukuInspector::ExitThread() {
  port_rules_.Unbind();
  RemoveServiceRules(this, kRules, StillPublished(stores_));
  stores_ = {};
  ClearSyncHandler(kSessionEvent, this);
}

}  // namespace zorv
