#include "groupwise_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "framework/learnt_address.h"
#include "framework/log.h"
#include "zorv/parent_dpi.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "zorv/types.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr uint16_t kTcpPorts[] = {GroupwiseInspector::kPort, 0};
constexpr uint64_t kHeaderLength = 8;
constexpr uint16_t kMagic = 0xEFBC;  // BC EF on the wire
constexpr uint8_t kMarker = 0xFE;
constexpr uint64_t kNotificationLength = 8;
constexpr uint16_t kNotificationType = 4;

struct HeaderRule {
  const char* key;
  const char* value;
  bool learns;  // LearnCookie rather than PushGroupwise
};
constexpr HeaderRule kHeaderRules[] = {
    {"Server", "Windows GroupWise *", false}, {"Server", "Linux GroupWise *", false},
    {"Server", "GroupWise *", false},         {"Cookie", "NJSCN=*", false},
    {"Set-Cookie", "NJSCN=*", true},
};
constexpr const char* kCookieKey = "Cookie";

IpPortRuleStore* PortRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules); }
KeyValueRuleStore* HeaderRules() { return InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules); }

uint64_t UnreadStart(const FlowBuffer& b) {
  return b.read_position < b.Begin() || b.read_position > b.End() ? b.Begin() : b.read_position;
}

InspectorCallback HeaderCallback(GroupwiseInspector* self, const HeaderRule& rule) {
  return rule.learns ? InspectorCallback::Bind<&GroupwiseInspector::LearnCookie>(self)
                     : InspectorCallback::Bind<&GroupwiseInspector::PushGroupwise>(self);
}

bool RegisterHandlers(GroupwiseInspector* self) {
  return RegisterSyncHandler(GroupwiseInspector::kEndpointEvent, self,
                             [](void* context, const void* payload, uint32_t size) {
                               static_cast<GroupwiseInspector*>(context)->OnEndpointEvent(payload, size);
                             }) &&
         RegisterSyncHandler(GroupwiseInspector::kCookieEvent, self,
                             [](void* context, const void* payload, uint32_t size) {
                               static_cast<GroupwiseInspector*>(context)->OnCookieEvent(payload, size);
                             });
}

}  // namespace

bool IsGroupwiseHeader(const FlowBuffer& b, uint64_t at) {
  const uint64_t end = b.End();
  const uint64_t n = at < end ? end - at : 0;
  if (n < kHeaderLength || b.GetUInt16LE(at + 2) < n || b.GetUInt16LE(at) != kMagic || b.At(at + 5) != kMarker)
    return false;
  const uint16_t v = b.GetUInt16LE(at + 6);
  return v == 20 || v == 24 || v == 32;
}

bool InitGroupwisePlugin() {
  RegisterProtocol("GRPWISE");
  return DistributedSyncEvent::RegisterSyncSerialization(GroupwiseInspector::kEndpointEvent, &EndpointsWireSize,
                                                         &SerializeEndpoints, &EndpointsHostSize,
                                                         &DeserializeEndpoints) &&
         DistributedSyncEvent::RegisterSyncSerialization(GroupwiseInspector::kCookieEvent, &CopyEventSize,
                                                         &CopyEventPayload, &CopyEventSize, &CopyEventPayload);
}

bool GroupwiseInspector::InitThread() {
  if (!RegisterHandlers(this)) {
    ZORV_LOG_WARNING(ZORV_PLACE("GroupwiseInspector::InitThread"), "Unable to register Groupwise sync event");
    return false;
  }
  return true;
}

void GroupwiseInspector::Initialize() {
  groupwise_id_ = GetProtocolId("GRPWISE");
  if (IpPortRuleStore* rules = PortRules())
    for (uint16_t port : kTcpPorts)
      AddPortRule(rules, kTransportTcp, InspectorCallback::Bind<&GroupwiseInspector::InspectPort>(this), port);
  if (KeyValueRuleStore* headers = HeaderRules())
    for (const HeaderRule& rule : kHeaderRules)
      headers->AddRule(rule.key, rule.value, HeaderCallback(this, rule), kPriorityDefault, SyncEventId::None, 0,
                       kExpiryFixed);
}

void GroupwiseInspector::ExitThread() {
  // Fetched again: the stores' owners may have ended first.
  if (IpPortRuleStore* rules = PortRules())
    for (uint16_t port : kTcpPorts)
      RemovePortRule(rules, kTransportTcp, InspectorCallback::Bind<&GroupwiseInspector::InspectPort>(this), port);
  if (KeyValueRuleStore* headers = HeaderRules())
    for (const HeaderRule& rule : kHeaderRules) headers->RemoveRule(rule.key, rule.value, HeaderCallback(this, rule));
  ClearSyncHandler(kEndpointEvent, this);
  ClearSyncHandler(kCookieEvent, this);
}

uint32_t GroupwiseInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

void GroupwiseInspector::Refuse(lyx::intrusive_ptr<Conn>& conn) const { conn->app_stack.ResetCurrent(groupwise_id_); }

uint32_t GroupwiseInspector::InspectPort(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  if (!IsGroupwiseHeader(b, UnreadStart(b))) {
    Refuse(conn);
    return kNoMatch;
  }
  // The side the packet goes to takes notifications on the same port
  // number over UDP.
  if (IsLearnableEndpoint(tuple.dst, tuple.dport)) {
    Endpoint notify;
    notify.address = tuple.dst;
    notify.port = tuple.dport;
    notify.transport = kTransportUdp;
    PostSyncEvent(kEndpointEvent, &notify, sizeof notify);
  }
  conn->app_stack.PushUnlessTop(groupwise_id_);
  return kDone;
}

uint32_t GroupwiseInspector::ClassifyUdpEndpoint(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t at = UnreadStart(b);
  if (b.End() - at != kNotificationLength || b.GetUInt16LE(at) != kNotificationType) {
    Refuse(conn);
    return kNoMatch;
  }
  conn->app_stack.PushUnlessTop(groupwise_id_);
  return kDone;
}

uint32_t GroupwiseInspector::PushGroupwise(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, groupwise_id_);
  return kDone;
}

uint32_t GroupwiseInspector::LearnCookie(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, groupwise_id_);
  auto* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString value;
  char pattern[kMaxCookiePattern];
  uint32_t size = 0;
  if (web && web->GetHeader("Set-Cookie", value) && BuildCookiePattern(value, pattern, &size))
    PostSyncEvent(kCookieEvent, pattern, size);
  return kDone;
}

void GroupwiseInspector::OnEndpointEvent(const void* payload, uint32_t size) {
  AddLearntEndpointRules(PortRules(), payload, size, kTransportUdp,
                         InspectorCallback::Bind<&GroupwiseInspector::ClassifyUdpEndpoint>(this), kEndpointEvent,
                         kLearntSeconds, kExpiryRenewOnUse);
}

void GroupwiseInspector::OnCookieEvent(const void* payload, uint32_t size) {
  KeyValueRuleStore* headers = HeaderRules();
  if (!headers || !IsLearntCookiePattern(payload, size)) return;
  headers->AddRule(kCookieKey, static_cast<const char*>(payload),
                   InspectorCallback::Bind<&GroupwiseInspector::PushGroupwise>(this), kPriorityDefault, kCookieEvent,
                   kLearntSeconds, kExpiryRenewOnUse);
}

}  // namespace zorv
