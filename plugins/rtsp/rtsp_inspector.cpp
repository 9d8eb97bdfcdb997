#include "rtsp_inspector.h"

#include "zorv/broker.h"
#include "zorv/configuration.h"
#include "zorv/conn.h"
#include "framework/learnt_address.h"
#include "framework/log.h"
#include "zorv/memtag_guard.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "zorv/rule_string.h"
#include "zorv/sync_events.h"
#include "rtsp_ids.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr const char* kMethods[] = {"PLAY",     "PAUSE",    "SETUP",    "RECORD",        "OPTIONS",      "DESCRIBE",
                                    "ANNOUNCE", "REDIRECT", "TEARDOWN", "GET_PARAMETER", "SET_PARAMETER"};
}  // namespace

int32_t RtspProtocolId() {
  RtspInspector* rtsp = ThreadInstance<RtspInspector>();
  return rtsp ? rtsp->rtsp_id() : 0;
}

RtspInspector::RtspInspector() : DeclaredPlugin("RTSP", kRtspRulesEvent) {
  for (const char* m : kMethods) AddMethod(m);
  set_protocol_id(GetProtocolId(kProtocols[kRtsp]));
}

RtspInspector::~RtspInspector() { pushers_.clear(); }

void RtspInspector::OnConfigChange(void* object, const char* key, const char*, const char* value) {
  if (!key || murb_strcmp(key, kMaxPersistKey) != 0) return;
  const int v = value ? murb_atoi(value) : 0;
  static_cast<RtspInspector*>(object)->maxpersist_ = v > 0 ? static_cast<uint32_t>(v) : 0;
}

bool RtspInspector::OnInitThread() {
  lyx::intrusive_ptr<RtspInspector> self(this);
  listening_ = Configuration::AddListener(kMaxPersistKey, self, &OnConfigChange);
  OnConfigChange(this, kMaxPersistKey, nullptr, Configuration::GetItem(kMaxPersistKey).c_str());
  return InitRuleStore();
}

bool RtspInspector::RegisterInterfaces() {
  InterfaceBroker::RegisterInterface(kModuleRtsp, kIfaceKeyValueRules, rule_store());
  InterfaceBroker::RegisterInterface(kModuleRtsp, kIfaceCustomClassify, static_cast<ICustomClassify*>(this));
  return true;
}

void RtspInspector::OnBind() {
  set_protocol_id(protocol_id(kRtsp));
  attributes_.Register(kWebPrefix);
}

void RtspInspector::OnUnbind() {
  if (listening_) {
    lyx::intrusive_ptr<RtspInspector> self(this);
    Configuration::RemoveListener(kMaxPersistKey, self, &OnConfigChange);
    listening_ = false;
  }
  InterfaceBroker::UnregisterInterface(kModuleRtsp, kIfaceKeyValueRules, rule_store());
  InterfaceBroker::UnregisterInterface(kModuleRtsp, kIfaceCustomClassify, static_cast<ICustomClassify*>(this));
  attributes_.Unregister(kWebPrefix);
  pushers_.clear();
}

AppListPusher* RtspInspector::PusherFor(const int32_t* ids, uint32_t count) {
  for (auto it = pushers_.begin(); it != pushers_.end(); ++it)
    if ((*it)->Pushes(ids, count)) return it->get();
  AppListPusher* fresh = new (kLocalPool) AppListPusher(ids, count);
  if (!fresh) {
    ThrowError(kErrorNoMemory);
    return nullptr;
  }
  lyx::intrusive_ptr<AppListPusher> hold(fresh);
  if (pushers_.size() >= kMaxPushers) pushers_.erase(pushers_.begin());
  // Not kept when the list refuses: the rules hold their own references.
  pushers_.insert(pushers_.end(), hold);
  return fresh;
}

bool RtspInspector::AddMediaRule(const int32_t* ids, uint32_t count, uint8_t transport, const IpAddr& address,
                                 uint16_t first, uint16_t last) {
  if (transport != kTransportTcp && transport != kTransportUdp) return false;
  if (first == 0 || last < first || last - first >= kMaxMediaPorts) return false;
  IpPortRuleStore* store = PublishedIpPortRules();
  if (!store) return false;
  AppListPusher* pusher = PusherFor(ids, count);
  if (!pusher) return false;
  lyx::intrusive_ptr<AppListPusher> hold(pusher);
  bool added = false;
  for (uint32_t port = last; port >= first; --port)
    added |= AddLearntRule(store, transport, InspectorCallback(pusher), address, static_cast<uint16_t>(port),
                           kRtspMediaEvent, kMediaRuleSeconds, kExpiryRenewOnUse, kPriorityDefault);
  return added;
}

void RtspInspector::LearnMedia(Conn& conn, uint8_t transport, const IpAddr& address, uint16_t first,
                               uint16_t last) {
  int32_t ids[AppListPusher::kMaxIds] = {protocol_id(kRtp)};
  uint32_t count = 1;
  AppStack& stack = conn.app_stack;
  AppStack::iterator it = stack.find(protocol_id(kRtsp));
  if (it != stack.end())
    for (++it; it != stack.end() && count < AppListPusher::kMaxIds; ++it) ids[count++] = *it;
  if (!AddMediaRule(ids, count, transport, address, first, last)) return;
  RtspMediaEvent event;
  event.address = address;
  event.first_port = first;
  event.last_port = last;
  event.transport = transport;
  for (uint32_t i = 1; i < count && i <= RtspMediaEvent::kMaxProtocols; ++i) event.protocols[i - 1] = ids[i];
  // Without shared memory the rules stay on this thread.
  PostSyncEvent(kRtspMediaEvent, &event, sizeof event, true);
}

void RtspInspector::OnSyncEvent(const void* payload, uint32_t size) {
  if (!payload || size != sizeof(RtspMediaEvent)) return;
  RtspMediaEvent event;
  murb_memcpy(&event, payload, sizeof event);
  int32_t ids[1 + RtspMediaEvent::kMaxProtocols] = {protocol_id(kRtp)};
  uint32_t count = 1;
  // The list ends at the first place that names no protocol of ours.
  for (uint32_t i = 0; i < RtspMediaEvent::kMaxProtocols && GetProtocolName(event.protocols[i]); ++i)
    ids[count++] = event.protocols[i];
  AddMediaRule(ids, count, event.transport, event.address, event.first_port, event.last_port);
}

bool RtspInspector::OnInitPlugin() {
  Configuration::SetItem(lyx::string(kMaxPersistKey), 1u);
  return Configuration::RegisterValidator(kCustomRuleKey, &KeyValueRuleString::ValidateRule) &&
         Configuration::RegisterValidator(kMaxPersistKey, &ValidateMaxPersist) &&
         CreateWebAttributes(kWebPrefix, kRtspRulesEvent) &&
         DistributedSyncEvent::RegisterSyncSerialization(kRtspMediaEvent, &RtspMediaEventWireSize,
                                                         &SerializeRtspMediaEvent, &RtspMediaEventHostSize,
                                                         &DeserializeRtspMediaEvent);
}

}  // namespace zorv
