#include "rtmp_inspector.h"

#include "rtmp_session.h"
#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/configuration.h"
#include "zorv/conn.h"
#include "framework/custom_pusher_rule.h"
#include "framework/hosted_rule_store.h"
#include "zorv/parent_dpi.h"
#include "zorv/rule_string.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "rtmp_ids.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

using namespace rtmp;

// The key of a custom rule, when it is one the store is offered.
bool IsOfferedKey(const lyx::string& key) {
  return murb_strcasecmp(key.c_str(), kRtmpScriptKey) == 0 || murb_strcasecmp(key.c_str(), kRtmpRefererKey) == 0;
}

}  // namespace

bool RtmpInspector::OnInitPlugin() {
  return RegisterRuleEventSerialization(kRtmpRulesEvent) &&
         Configuration::RegisterValidator(kCustomRuleKey, &KeyValueRuleString::ValidateRule) &&
         AttributeMgr::Create(kScriptAttribute) && AttributeMgr::Create(kRefererAttribute);
}

RtmpInspector::~RtmpInspector() {
  if (rule_store_) ClearSyncHandler(rule_store_->sync_event(), rule_store_.get());
}

bool RtmpInspector::OnInitThread() { return InitHostedKeyValueStore(kRtmpRulesEvent, rule_store_); }

bool RtmpInspector::RegisterInterfaces() {
  InterfaceBroker::RegisterInterface(kModuleRtmp, kIfaceKeyValueRules, rule_store_.get());
  InterfaceBroker::RegisterInterface(kModuleRtmp, kIfaceHostPairs, static_cast<IRegisterHostPair*>(this));
  InterfaceBroker::RegisterInterface(kModuleRtmp, kIfaceCustomClassify, static_cast<ICustomClassify*>(this));
  return true;
}

void RtmpInspector::OnBind() {
  AttributeMgr::Register(kScriptAttribute, &script_attribute_);
  AttributeMgr::Register(kRefererAttribute, &referer_attribute_);
}

void RtmpInspector::OnUnbind() {
  InterfaceBroker::UnregisterInterface(kModuleRtmp, kIfaceCustomClassify, static_cast<ICustomClassify*>(this));
  InterfaceBroker::UnregisterInterface(kModuleRtmp, kIfaceHostPairs, static_cast<IRegisterHostPair*>(this));
  InterfaceBroker::UnregisterInterface(kModuleRtmp, kIfaceKeyValueRules, rule_store_.get());
  AttributeMgr::Unregister(kScriptAttribute);
  AttributeMgr::Unregister(kRefererAttribute);
  script_attribute_ = referer_attribute_ = 0;
}

uint32_t RtmpInspector::PushRtmp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, protocol_id());
  return kDone;
}

uint32_t RtmpInspector::GiveUp(lyx::intrusive_ptr<Conn>& conn) {
  conn->app_stack.ResetCurrent(protocol_id());
  return kNoMatch;
}

uint32_t RtmpInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const uint8_t d = conn->GetDirection() & 1;
  FlowBuffer& b = conn->buffers[d];
  FlowBuffer& o = conn->buffers[d ^ 1];
  // The first byte of each direction is the version.
  if (b.read_position == 0 && (!b.FindSegment(0) || !IsRtmpVersion(b.At(0)))) return GiveUp(conn);
  // The client speaks first.
  if (d == 1 && o.End() == 0) return GiveUp(conn);
  // Neither side sends more than its first flight before the other has
  // sent as much.
  if (b.End() > kFirstFlight && o.End() < kFirstFlight) return GiveUp(conn);
  // C2 together with the first command.
  if (d == 0 && b.End() > kHandshake) {
    b.Sync();
    if (b.End() >= kHandshake + kConnectWindow && IsConnectCommand(b, kHandshake, kConnectWindow)) {
      conn->app_stack.PushUnlessTop(protocol_id());
      b.start_offset = kHandshake;
      return FollowSession(parent, packet, tuple, conn, Step::ReadCommand);
    }
  }
  if (b.End() >= kHandshake && o.End() >= kHandshake && (b.End() == kHandshake || o.End() == kHandshake)) {
    conn->app_stack.PushUnlessTop(protocol_id());
    conn->buffers[0].start_offset = kHandshake;
    return FollowSession(parent, packet, tuple, conn, Step::FindConnect);
  }
  if (b.End() + o.End() > kMaxParsed) return GiveUp(conn);
  return kMoreData;
}

uint32_t RtmpInspector::FollowSession(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                      lyx::intrusive_ptr<Conn>& conn, Step step) {
  if (!conn) return kDone;
  const uint8_t d = conn->GetDirection() & 1;
  FlowBuffer& b = conn->buffers[d];
  FlowBuffer& o = conn->buffers[d ^ 1];
  const uint64_t p = b.start_offset;
  // A pair registered by another plug-in names the connection.
  const IpAddr& client = d == 0 ? tuple.src : tuple.dst;
  const IpAddr& server = d == 0 ? tuple.dst : tuple.src;
  if (const int32_t id = host_pairs_.Lookup(client, server, now())) {
    PushProtocolAlways(conn, id);
    return kDone;
  }
  if (step == Step::FindConnect && d == 0) {
    if (b.End() < p + kConnectWindow)
      b.Sync();
    else
      step = IsConnectCommand(b, p, kConnectWindow) ? Step::ReadCommand : Step::Watch;
  }
  if (step == Step::ReadCommand && d == 0) {
    const uint64_t length = b.GetUInt24(p + 4);
    if (b.End() < p + kChunkHeader + length)
      b.Sync();
    else if (ParseConnect(b, p + kChunkHeader, length, parent, packet, tuple, conn))
      return kDone;
    else
      step = Step::Watch;
  }
  if (b.End() + o.End() > kMaxParsed) return kDone;
  if (!parent) return kDone;
  InspectorCallback next;
  switch (step) {
    case Step::Watch:
      next = InspectorCallback::Bind<&RtmpInspector::Continue<Step::Watch>>(this);
      break;
    case Step::FindConnect:
      next = InspectorCallback::Bind<&RtmpInspector::Continue<Step::FindConnect>>(this);
      break;
    case Step::ReadCommand:
      next = InspectorCallback::Bind<&RtmpInspector::Continue<Step::ReadCommand>>(this);
      break;
  }
  parent->AddCallback(conn, d, next, Inspector::Data);
  parent->AddCallback(conn, d ^ 1, next, Inspector::Data);
  return kKeep;
}

void RtmpInspector::OfferProperty(FlowBuffer& b, uint64_t body, uint64_t length, const char* name,
                                  int32_t attribute, const char* key, InspectorChain& chain) {
  lyx::string value;
  if (!FindAmfProperty(b, body, length, name, value)) return;
  if (attribute > 0) AttributeMgr::Dispatch(attribute, value.c_str(), value.size(), 0, 0);
  if (rule_store_) rule_store_->SetupRule(key, value.c_str(), value.size(), chain);
}

bool RtmpInspector::ParseConnect(FlowBuffer& b, uint64_t body, uint64_t length, ParentDpi* parent, PktInfo& packet,
                                 Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  InspectorChain chain;
  OfferProperty(b, body, length, "swfUrl", script_attribute_, kRtmpScriptKey, chain);
  OfferProperty(b, body, length, "pageUrl", referer_attribute_, kRtmpRefererKey, chain);
  if (!chain.empty() && parent) ParentDpi::Handoff(parent, chain, packet, tuple, conn);
  return conn->app_stack.Top() != protocol_id();
}

bool RtmpInspector::Register(const IpAddr& client, const IpAddr& server, int32_t protocol_id) {
  return host_pairs_.Register(client, server, protocol_id, now());
}

int RtmpInspector::AddCustomRule(const char* text, int32_t protocol_id, Inspector*& handle) {
  KeyValueRuleString rule;
  if (!rule.Parse(text) || !IsOfferedKey(rule.key)) return kInvalid;
  return AddCustomPusherRule(rule_store_.get(), rule.key, rule.value, protocol_id, handle);
}

int RtmpInspector::RemoveCustomRule(const char* text, int32_t, Inspector* handle) {
  KeyValueRuleString rule;
  if (!rule.Parse(text) || !IsOfferedKey(rule.key)) return kInvalid;
  return RemoveCustomPusherRule(rule_store_.get(), rule.key, rule.value, handle);
}

}  // namespace zorv
