#include "paltalk_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/learnt_address.h"
#include "framework/log.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {


// Sub-domains of the service by Host and TLS server name, and RTMP
// connections made from its web client page.
const ServiceRule<PaltalkInspector> kServiceRules[] = {
    {StoreHttp | StoreTls, "Host", "*.paltalk.com", ServiceCall<&PaltalkInspector::PushService>},
    {StoreThird, "Referer", "https://www.paltalk.com/*", ServiceCall<&PaltalkInspector::PushService>},
    ServiceRuleEnd<PaltalkInspector>(),
};
constexpr ServiceStoreId kRtmpRules{kModuleRtmp, kIfaceKeyValueRules};

IpPortRuleStore* PortRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules); }

}  // namespace

bool InitPaltalkPlugin() {
  const char* names[] = {"PT", "PT_CHAT", "PT_VOICE", "PT_VIDEO", "PT_FILE"};
  for (const char* name : names) RegisterProtocol(name);
  return DistributedSyncEvent::RegisterSyncSerialization(PaltalkInspector::kChatServerEvent, &EndpointsWireSize,
                                                         &SerializeEndpoints, &EndpointsHostSize,
                                                         &DeserializeEndpoints);
}

bool PaltalkInspector::InitThread() {
  if (!RegisterSyncHandler(kChatServerEvent, this)) {
    ZORV_LOG_WARNING(ZORV_PLACE("PaltalkInspector::InitThread"), ZORV_UNABLE_TO_REGISTER_SYNC_EVENT);
    return false;
  }
  return true;
}

void PaltalkInspector::SetProbes(bool add) {
  const InspectorCallback probes[] = {
      InspectorCallback::Bind<&PaltalkInspector::OnVoiceProbe>(this),
      InspectorCallback::Bind<&PaltalkInspector::OnVideoProbe>(this),
      InspectorCallback::Bind<&PaltalkInspector::OnChatProbe>(this),
      InspectorCallback::Bind<&PaltalkInspector::OnFileProbe>(this),
  };
  for (const InspectorCallback& probe : probes) {
    if (add)
      AddPortRule(ports_, kTransportTcp, probe, 0);
    else
      RemovePortRule(ports_, kTransportTcp, probe, 0);
  }
}

void PaltalkInspector::Initialize() {
  chat_id_ = GetProtocolId("PT_CHAT");
  voice_id_ = GetProtocolId("PT_VOICE");
  video_id_ = GetProtocolId("PT_VIDEO");
  file_id_ = GetProtocolId("PT_FILE");
  pt_id_ = GetProtocolId("PT");
  ports_ = PortRules();
  SetProbes(true);
  stores_ = FetchServiceRuleStores(kRtmpRules);
  AddServiceRules(this, kServiceRules, stores_);
}

void PaltalkInspector::ExitThread() {
  // A store that ended (or changed) since the bind holds none of our rules.
  if (ports_ && ports_ == PortRules()) SetProbes(false);
  ports_ = nullptr;
  RemoveServiceRules(this, kServiceRules, StillPublished(stores_));
  stores_ = {};
  ClearSyncHandler(kChatServerEvent, this);
}

uint32_t PaltalkInspector::Mark(lyx::intrusive_ptr<Conn>& conn, int32_t sub) {
  if (!conn) return kDone;
  AppStack& stack = conn->app_stack;
  if (stack.Top() == sub) return kDone;
  if (stack.Top() != pt_id_) stack.Push(pt_id_, true);
  stack.Push(sub, false);
  return kDone;
}

bool PaltalkInspector::OnSyncEvent(const void* payload, uint32_t size) {
  IpPortRuleStore* rules = PortRules();
  // One endpoint exactly: a payload of any other size is not ours.
  if (!rules || !payload || size != sizeof(Endpoint)) return false;
  const auto& server = *static_cast<const Endpoint*>(payload);
  // The announcement's transport byte is not used: chat is TCP.
  return AddLearntRule(rules, kTransportTcp, InspectorCallback::Bind<&PaltalkInspector::MarkChat>(this), server.address,
                       server.port, kChatServerEvent, kChatServerSeconds, kExpiryRenewOnUse);
}

}  // namespace zorv
