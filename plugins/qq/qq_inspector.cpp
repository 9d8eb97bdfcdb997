#include "qq_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "framework/learnt_address.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

KeyValueRuleStore* HeaderRules() { return InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules); }

}  // namespace

bool QQInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kEndpointEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints) &&
         RegisterRefererEventSerialization(kRefererEvent);
}

void QQInspector::SetHostRules(bool add) {
  KeyValueRuleStore* rules = HeaderRules();
  if (!rules || !referer_) return;
  if (add) {
    AddKeyValueRule(rules, "Host", kMainDomain, referer_.get());
    AddKeyValueRule(rules, "Host", kMessagingDomain, referer_.get());
    return;
  }
  RemoveKeyValueRule(rules, "Host", kMessagingDomain, referer_.get());
  RemoveKeyValueRule(rules, "Host", kMainDomain, referer_.get());
}

void QQInspector::OnBind() {
  lyx::intrusive_ptr<AutoReferer> referer(
      new (kLocalPool) AutoReferer(kRefererEvent, kRefererDepth, kRefererSeconds, protocol_id()));
  if (!referer) ThrowError(kErrorNoMemory);
  referer_ = referer;
  SetHostRules(true);
}

void QQInspector::OnUnbind() { SetHostRules(false); }

uint32_t QQInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

void QQInspector::OnSyncEvent(const void* payload, uint32_t size) {
  IpPortRuleStore* rules = PublishedIpPortRules();
  if (!rules || !payload || size != sizeof(Endpoint)) return;
  const auto* endpoint = static_cast<const Endpoint*>(payload);
  AddLearntRule(rules, kTransportUdp, InspectorCallback::Bind<&QQInspector::AppendProtocolId>(this), endpoint->address,
                endpoint->port, kEndpointEvent, kEndpointSeconds, kExpiryRenewOnUse);
}

}  // namespace zorv
