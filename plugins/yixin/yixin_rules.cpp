// The yixin plug-in's rules: set-up, teardown and the table of its HTTP
// and TLS patterns.
#include "yixin_inspector.h"

#include "framework/log.h"
#include "zorv/protocol.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"

namespace zorv {

namespace {

using Row = ServiceRule<YixinInspector>;
constexpr auto kPush = ServiceCall<&YixinInspector::PushYixin>;

// The service's name in Chinese, percent-encoded and as raw UTF-8.
const Row kYixinRules[] = {
    {StoreHttp, "Host", YixinInspector::kDownloadHost, kPush, kPriorityDefault},
    {StoreHttp, "Host", YixinInspector::kLocationHost, ServiceCall<&YixinInspector::InspectServerListRequest>,
     kPriorityWeak},
    {StoreHttp | AlsoSubdomains, "Host", YixinInspector::kDomain, kPush, kPriorityDefault},
    {StoreHttp, "GET", "/yixinpublic/*", kPush, kPriorityWeak},
    {StoreHttp, "Expect", "100-continue", ServiceCall<&YixinInspector::InspectUpload>, kPriorityWeak},
    {StoreHttp, "YX-PN", "*", kPush, kPriorityWeak},
    {StoreHttp, "User-Agent", "yixin_*", ServiceCall<&YixinInspector::InspectUserAgent>, kPriorityWeak},
    {StoreHttp, "User-Agent", "YIXIN-*", ServiceCall<&YixinInspector::InspectUserAgent>, kPriorityWeak},
    {StoreHttp, "User-Agent", "%E6%98%93%E4%BF%A1*", kPush, kPriorityWeak},
    {StoreHttp, "User-Agent", "\xE6\x98\x93\xE4\xBF\xA1*", kPush, kPriorityWeak},
    {StoreTls, "Host", "*.yixin.im", kPush, kPriorityDefault},
    ServiceRuleEnd<YixinInspector>(),
};

}  // namespace

bool InitYixinPlugin() {
  RegisterProtocol("YIXIN");
  return DistributedSyncEvent::RegisterSyncSerialization(YixinInspector::kServerEvent, &EndpointsWireSize,
                                                         &SerializeEndpoints, &EndpointsHostSize,
                                                         &DeserializeEndpoints) &&
         DistributedSyncEvent::RegisterSyncSerialization(YixinInspector::kHostEvent, &CopyEventSize,
                                                         &CopyEventPayload, &CopyEventSize, &CopyEventPayload);
}

bool YixinInspector::InitThread() {
  const bool servers = RegisterSyncHandler(kServerEvent, this, [](void* context, const void* payload, uint32_t size) {
    static_cast<YixinInspector*>(context)->OnServerEvent(payload, size);
  });
  const bool hosts = servers && RegisterSyncHandler(kHostEvent, this, [](void* context, const void* payload,
                                                                          uint32_t size) {
    static_cast<YixinInspector*>(context)->OnHostEvent(payload, size);
  });
  if (!hosts) {
    ZORV_LOG_WARNING(ZORV_PLACE("YixinInspector::InitThread"), "Unable to register Yixin sync event");
    return false;
  }
  return true;
}

void YixinInspector::Initialize() {
  stores_ = FetchServiceRuleStores();
  yixin_id_ = GetProtocolId("YIXIN");
  AddServiceRules(this, kYixinRules, stores_);
}

void YixinInspector::ExitThread() {
  RemoveServiceRules(this, kYixinRules, StillPublished(stores_));
  stores_ = {};
  ClearSyncHandler(kServerEvent, this);
  ClearSyncHandler(kHostEvent, this);
}

uint32_t YixinInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

}  // namespace zorv
