#include "qq_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "framework/learnt_address.h"
#include "framework/log.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

// In the order their rules go in; teardown walks them backwards.
constexpr uint16_t kTcpPorts[] = {80, 443, 0};
constexpr uint16_t kUdpPorts[] = {8000, 8001, 0};

IpPortRuleStore* PortRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules); }
KeyValueRuleStore* HeaderRules() { return InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules); }

}  // namespace

bool InitQqPlugin() {
  RegisterProtocol("QQ");
  return DistributedSyncEvent::RegisterSyncSerialization(QQInspector::kEndpointEvent, &EndpointsWireSize,
                                                         &SerializeEndpoints, &EndpointsHostSize,
                                                         &DeserializeEndpoints) &&
         RegisterRefererEventSerialization(QQInspector::kRefererEvent);
}

bool QQInspector::InitThread() {
  if (!RegisterSyncHandler(kEndpointEvent, this)) {
    ZORV_LOG_WARNING(ZORV_PLACE("QQInspector::InitThread"), ZORV_UNABLE_TO_REGISTER_SYNC_EVENT);
    return false;
  }
  return true;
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

void QQInspector::Initialize() {
  qq_id_ = GetProtocolId("QQ");
  lyx::intrusive_ptr<AutoReferer> referer(new (kLocalPool)
                                              AutoReferer(kRefererEvent, kRefererDepth, kRefererSeconds, qq_id_));
  if (!referer) ThrowError(kErrorNoMemory);
  referer_ = referer;
  tcp_rules_.Bind(InspectorCallback::Bind<&QQInspector::InspectTcp>(this), kTransportTcp, kTcpPorts);
  udp_rules_.Bind(InspectorCallback::Bind<&QQInspector::InspectUdp>(this), kTransportUdp, kUdpPorts);
  SetHostRules(true);
}

void QQInspector::ExitThread() {
  SetHostRules(false);
  udp_rules_.Unbind();
  tcp_rules_.Unbind();
  ClearSyncHandler(kEndpointEvent, this);
}

uint32_t QQInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

void QQInspector::OnSyncEvent(const void* payload, uint32_t size) {
  IpPortRuleStore* rules = PortRules();
  if (!rules || !payload || size != sizeof(Endpoint)) return;
  const auto* endpoint = static_cast<const Endpoint*>(payload);
  AddLearntRule(rules, kTransportUdp, InspectorCallback::Bind<&QQInspector::PushProtocolIdAlways>(this), endpoint->address,
                endpoint->port, kEndpointEvent, kEndpointSeconds, kExpiryRenewOnUse);
}

}  // namespace zorv
