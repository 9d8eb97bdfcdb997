#include "winny_inspector.h"

#include "framework/learnt_address.h"
#include "framework/module_ids.h"
#include "framework/sync_serializers.h"
#include "winny_dpi.h"
#include "winny_handshake.h"
#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/configuration.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/murb_c.h"
#include "zorv/protocol.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"

namespace zorv::winny {

bool WinnyInspector::ValidateSetting(const char* key, const char*, const char* value) {
  if (!key || !value || murb_strcmp(key, kAggressivenessKey) != 0) return false;
  return static_cast<uint32_t>(murb_atoi(value)) <= kTrafficShape;
}

bool WinnyInspector::OnInitPlugin() {
  return Configuration::SetItem(kAggressivenessKey, "0") &&
         Configuration::RegisterValidator(kAggressivenessKey, &ValidateSetting) &&
         DistributedSyncEvent::RegisterSyncSerialization(kPeerEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints);
}

void WinnyInspector::OnSetting(void* object, const char* key, const char*, const char* value) {
  if (!object || !key || !value || murb_strcmp(key, kAggressivenessKey) != 0) return;
  static_cast<WinnyInspector*>(object)->aggressiveness_ = murb_atoi(value);
}

bool WinnyInspector::OnInitThread() {
  listening_ = Configuration::AddListener(kAggressivenessKey, lyx::intrusive_ptr<WinnyInspector>(this), &OnSetting);
  return listening_;
}

void WinnyInspector::OnBind() {
  eth_id_ = GetProtocolId("ETH");
  ip_id_ = GetProtocolId("IP");
  aggressiveness_ = murb_atoi(Configuration::GetItem(kAggressivenessKey).c_str());
}

void WinnyInspector::OnUnbind() {
  if (listening_)
    Configuration::RemoveListener(kAggressivenessKey, lyx::intrusive_ptr<WinnyInspector>(this), &OnSetting);
  listening_ = false;
  // The connections' WinnyDpis hold this instance.
  ForgetConnections();
}

uint32_t WinnyInspector::PushProtocol(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, protocol_id());
  return kDone;
}

bool WinnyInspector::Accept(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return false;
  // Without the traffic shape only the opening message names a connection:
  // a first packet that is not one is refused here, before a chain and a
  // WinnyDpi are made for it only to be dropped.
  if (aggressiveness_ == kHandshakeOnly) {
    const FlowBuffer& b = conn->DirectionBuffer();
    return IsHandshake(b, b.LastDeliveredOffset(), b.Available());
  }
  return true;
}

void WinnyInspector::CreateInspectors(InspectorChain& chain) {
  lyx::intrusive_ptr<WinnyDpi> dpi(new (kLocalPool) WinnyDpi(this));
  if (!dpi) {
    ThrowError(kErrorNoMemory);
    return;
  }
  chain.push_back(PrioritizedCallback(InspectorCallback(dpi.get()), 0));
}

bool WinnyInspector::PostPeer(Conn& conn, const Tuple& tuple) {
  // The side that did not send a packet of direction 0, the sender of one
  // of direction 1.
  const bool responder_sent = (conn.GetDirection() & 1) == 1;
  Endpoint peer;
  peer.address = responder_sent ? tuple.src : tuple.dst;
  peer.port = responder_sent ? tuple.sport : tuple.dport;
  peer.transport = 0;
  if (!IsLearnableEndpoint(peer.address, peer.port) || !IsLearnableAddress(peer.address)) return false;
  return PostSyncEvent(kPeerEvent, &peer, sizeof peer);
}

void WinnyInspector::OnPeerEvent(const void* payload, uint32_t size) {
  Endpoint peer;
  if (!payload || size != sizeof peer) return;
  murb_memcpy(&peer, payload, sizeof peer);
  if (!IsLearnableAddress(peer.address)) return;
  AddLearntRule(InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules), kTransportTcp,
                InspectorCallback::Bind<&WinnyInspector::PushProtocol>(this), peer.address, peer.port, kPeerEvent,
                kPeerSeconds, kExpiryRenewOnUse);
}

}  // namespace zorv::winny
