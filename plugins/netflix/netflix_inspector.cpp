#include "netflix_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv::netflix {

namespace {

KeyValueRuleStore* HeaderRules() { return InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules); }

}  // namespace

IWebParent* WebParentOf(ParentDpi* parent) {
  return parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
}

bool NetflixInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kVideoServerEvent, &AddressesSize, &SerializeAddresses,
                                                         &AddressesSize, &DeserializeAddresses) &&
         RegisterRefererEventSerialization(kRefererEvent);
}

void NetflixInspector::OnBind() {
  KeyValueRuleStore* http = HeaderRules();
  if (!http) return;
  lyx::intrusive_ptr<AutoReferer> referer(
      new (kLocalPool) AutoReferer(kRefererEvent, kRefererDepth, kRefererSeconds, protocol_id(kNetflix)));
  if (!referer) {
    ThrowError(kErrorNoMemory);
    return;
  }
  referer_ = referer;
  referer_store_ = http;
  AddKeyValueRule(http, "Host", kMainDomainRule, referer_.get());
}

void NetflixInspector::OnUnbind() {
  // Left alone when the store ended (or changed) since the bind.
  if (referer_store_ && referer_ && referer_store_ == HeaderRules())
    RemoveKeyValueRule(referer_store_, "Host", kMainDomainRule, referer_.get());
  referer_store_ = nullptr;
}

uint32_t NetflixInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, protocol_id(kNetflix));
  return kDone;
}

uint32_t NetflixInspector::PushProtocolIds(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushTwoProtocols(conn, protocol_id(kNetflix), protocol_id(kVideo));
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
  if (conn->app_stack.Top() == protocol_id(kVideo)) return kNoMatch;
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
