#include "netflix_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "framework/log.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv::netflix {

IWebParent* WebParentOf(ParentDpi* parent) {
  return parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
}

bool InitNetflixPlugin() {
  RegisterProtocol("NETFLX");
  RegisterProtocol("NETFLXVD");
  return DistributedSyncEvent::RegisterSyncSerialization(NetflixInspector::kVideoServerEvent, &AddressesSize,
                                                         &SerializeAddresses, &AddressesSize,
                                                         &DeserializeAddresses) &&
         RegisterRefererEventSerialization(NetflixInspector::kRefererEvent);
}

bool NetflixInspector::InitThread() {
  const bool registered = RegisterSyncHandler(kVideoServerEvent, this, [](void* self, const void* payload, uint32_t size) {
    static_cast<NetflixInspector*>(self)->AddVideoServerRule(payload, size);
  });
  if (!registered) {
    ZORV_LOG_WARNING(ZORV_PLACE("netflix::NetflixInspector::InitThread"), ZORV_UNABLE_TO_REGISTER_SYNC_EVENT);
    return false;
  }
  return true;
}

void NetflixInspector::Initialize() {
  netflix_id_ = GetProtocolId("NETFLX");
  video_id_ = GetProtocolId("NETFLXVD");
  stores_ = FetchServiceRuleStores();
  AddServiceRules(this, kNetflixRules, stores_);
  if (!stores_.http) return;
  lyx::intrusive_ptr<AutoReferer> referer(new (kLocalPool)
                                              AutoReferer(kRefererEvent, kRefererDepth, kRefererSeconds, netflix_id_));
  if (!referer) {
    ThrowError(kErrorNoMemory);
    return;
  }
  referer_ = referer;
  AddKeyValueRule(stores_.http, "Host", kMainDomainRule, referer_.get());
}

void NetflixInspector::ExitThread() {
  const ServiceRuleStores stores = StillPublished(stores_);
  RemoveServiceRules(this, kNetflixRules, stores);
  if (stores.http && referer_) RemoveKeyValueRule(stores.http, "Host", kMainDomainRule, referer_.get());
  stores_ = {};
  ClearSyncHandler(kVideoServerEvent, this);
}

uint32_t NetflixInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, netflix_id_);
  return kDone;
}

uint32_t NetflixInspector::PushProtocolIds(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushTwoProtocols(conn, netflix_id_, video_id_);
  return kDone;
}

uint32_t NetflixInspector::OnCdnHost(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                     lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = WebParentOf(parent);
  FlowString host;
  if (!web || !conn || !web->GetHeader("Host", host)) return kNoMatch;
  if (host.length < kCdnHostMinLength) return kNoMatch;
  if (host.Compare(host.length - kCdnVideoSuffixLength, kCdnVideoSuffix, kCdnVideoSuffixLength) != 0)
    return kNoMatch;
  if (conn->app_stack.Top() == video_id_) return kNoMatch;
  return PushProtocolIds(parent, packet, tuple, conn);
}

uint32_t NetflixInspector::OnLearntServer(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                          lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = WebParentOf(parent);
  FlowString uri;
  if (!web || !web->GetUri(uri) || !IsVideoUri(uri)) return kNoMatch;
  return PushProtocolIds(parent, packet, tuple, conn);
}

}  // namespace zorv::netflix
