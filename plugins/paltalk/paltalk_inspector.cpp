#include "paltalk_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/learnt_address.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/module_ids.h"

namespace zorv {

bool PaltalkInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kChatServerEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints);
}

uint32_t PaltalkInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t PaltalkInspector::Mark(lyx::intrusive_ptr<Conn>& conn, int32_t sub) {
  if (!conn) return kDone;
  AppStack& stack = conn->app_stack;
  if (stack.Top() == sub) return kDone;
  if (stack.Top() != ProtocolId()) stack.Push(ProtocolId(), true);
  stack.Push(sub, false);
  return kDone;
}

bool PaltalkInspector::OnSyncEvent(const void* payload, uint32_t size) {
  IpPortRuleStore* rules = PublishedIpPortRules();
  // One endpoint exactly: a payload of any other size is not ours.
  if (!rules || !payload || size != sizeof(Endpoint)) return false;
  const auto& server = *static_cast<const Endpoint*>(payload);
  // The announcement's transport byte is not used: chat is TCP.
  return AddLearntRule(rules, kTransportTcp, InspectorCallback::Bind<&PaltalkInspector::MarkChat>(this), server.address,
                       server.port, kChatServerEvent, kChatServerSeconds, kExpiryRenewOnUse);
}

}  // namespace zorv
