#include "groupwise_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "framework/learnt_address.h"
#include "zorv/parent_dpi.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "zorv/types.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr uint64_t kHeaderLength = 8;
constexpr uint16_t kMagic = 0xEFBC;  // BC EF on the wire
constexpr uint8_t kMarker = 0xFE;
constexpr uint64_t kNotificationLength = 8;
constexpr uint16_t kNotificationType = 4;

constexpr const char* kCookieKey = "Cookie";

KeyValueRuleStore* HeaderRules() { return InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules); }

uint64_t UnreadStart(const FlowBuffer& b) {
  return b.read_position < b.Begin() || b.read_position > b.End() ? b.Begin() : b.read_position;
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

bool GroupwiseInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kEndpointEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints) &&
         DistributedSyncEvent::RegisterSyncSerialization(kCookieEvent, &CopyEventSize, &CopyEventPayload,
                                                         &CopyEventSize, &CopyEventPayload);
}

uint32_t GroupwiseInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

void GroupwiseInspector::Refuse(lyx::intrusive_ptr<Conn>& conn) const { conn->app_stack.ResetCurrent(protocol_id()); }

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
  conn->app_stack.PushUnlessTop(protocol_id());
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
  conn->app_stack.PushUnlessTop(protocol_id());
  return kDone;
}

uint32_t GroupwiseInspector::PushGroupwise(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, protocol_id());
  return kDone;
}

uint32_t GroupwiseInspector::LearnCookie(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, protocol_id());
  auto* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString value;
  lyx::string pattern;
  if (web && web->GetHeader("Set-Cookie", value) && BuildCookiePattern(value, pattern))
    PostSyncEvent(kCookieEvent, pattern.c_str(), static_cast<uint32_t>(pattern.size() + 1));
  return kDone;
}

void GroupwiseInspector::OnEndpointEvent(const void* payload, uint32_t size) {
  AddLearntEndpointRules(PublishedIpPortRules(), payload, size, kTransportUdp,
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
