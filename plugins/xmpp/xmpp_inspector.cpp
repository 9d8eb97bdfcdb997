#include "xmpp_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/configuration.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "framework/hosted_rule_store.h"
#include "zorv/inspector_chain.h"
#include "zorv/rule_string.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "xmpp_ids.h"
#include "framework/module_ids.h"

namespace zorv::xmpp {

namespace {

constexpr SyncEventId kDomainRulesEvent = kXmppRulesEvent;
constexpr const char* kCustomRuleKey = "customrule.XMPP";

constexpr Literal kStreamTag = Lit("<stream:stream");

}  // namespace

bool XmppInspector::OnInitPlugin() {
  for (const char* name : kAttributeNames)
    if (!AttributeMgr::Create(name)) return false;
  return RegisterRuleEventSerialization(kDomainRulesEvent) &&
         Configuration::RegisterValidator(kCustomRuleKey, &KeyValueRuleString::ValidateRule);
}

XmppInspector::~XmppInspector() {
  if (store_) ClearSyncHandler(kDomainRulesEvent, store_.get());
  store_.reset();
}

bool XmppInspector::OnInitThread() { return InitHostedKeyValueStore(kDomainRulesEvent, store_); }

bool XmppInspector::RegisterInterfaces() {
  InterfaceBroker::RegisterInterface(kModuleXmpp, kIfaceKeyValueRules, store_.get());
  InterfaceBroker::RegisterInterface(kModuleXmpp, kIfaceCustomClassify, static_cast<ICustomClassify*>(this));
  return true;
}

void XmppInspector::OnBind() {
  ssl_id_ = zorv::GetProtocolId("SSL");
  for (uint32_t i = 0; i < kRowCount; ++i) AttributeMgr::Register(kAttributeNames[i], &OnAttributeChange, &handles_[i]);
}

void XmppInspector::OnUnbind() {
  if (store_) InterfaceBroker::UnregisterInterface(kModuleXmpp, kIfaceKeyValueRules, store_.get());
  InterfaceBroker::UnregisterInterface(kModuleXmpp, kIfaceCustomClassify, static_cast<ICustomClassify*>(this));
  for (uint32_t i = 0; i < kRowCount; ++i) {
    AttributeMgr::Unregister(kAttributeNames[i]);
    handles_[i] = 0;
  }
  subscribed_ = 0;
  if (store_) ClearSyncHandler(kDomainRulesEvent, store_.get());
}

void XmppInspector::OnAttributeChange(const char*, int32_t old_id, int32_t new_id, void* slot) {
  XmppInspector* self = ThreadInstance<XmppInspector>();
  if (!self || !slot) return;
  *static_cast<int32_t*>(slot) = new_id;
  if (old_id == 0 && new_id != 0) ++self->subscribed_;
  if (old_id != 0 && new_id == 0 && self->subscribed_ > 0) --self->subscribed_;
}

// ---- Custom rules ----

int XmppInspector::AddCustomRule(const char* text, int32_t protocol_id, Inspector*& handle) {
  KeyValueRuleString rule;
  if (!text || !rule.Parse(text)) return kInvalid;
  AppPusher* pusher = new (kLocalPool) AppPusher(protocol_id);
  if (!pusher) {
    ThrowError(kErrorNoMemory);
    return kNotStored;
  }
  lyx::intrusive_ptr<AppPusher> hold(pusher);
  if (!store_ || !store_->AddRule(rule.key, rule.value, InspectorCallback(pusher), kPriorityCustom,
                                  SyncEventId::None, 0, kExpiryFixed))
    return kNotStored;
  handle = pusher;
  return kOk;
}

int XmppInspector::RemoveCustomRule(const char* text, int32_t, Inspector* handle) {
  KeyValueRuleString rule;
  if (!text || !rule.Parse(text)) return kInvalid;
  if (!store_ || !store_->RemoveRule(rule.key, rule.value, InspectorCallback(handle))) return kNoSuchRule;
  return kOk;
}

// ---- Helpers ----

bool XmppInspector::AttributesWanted(const lyx::intrusive_ptr<Conn>& conn) const {
  return subscribed_ > 0 && (conn->flags & ConnFlags::Metadata) != 0;
}

bool XmppInspector::AnyHandle(Row first, Row last) const {
  for (uint32_t r = first; r <= last; ++r)
    if (handles_[r] != 0) return true;
  return false;
}

uint32_t XmppInspector::NotXmpp(lyx::intrusive_ptr<Conn>& conn) {
  conn->app_stack.ResetCurrent(protocol_id());
  return kNoMatch;
}

void XmppInspector::Publish(Row row, FlowBuffer& b, Range value) const {
  AttributeMgr::Dispatch(handles_[row], FlowString(&b, value.begin, value.size()), 0, 0);
}

void XmppInspector::PublishNoValue(Row row) const { AttributeMgr::Dispatch(handles_[row], nullptr, 0, 0, 0); }

void XmppInspector::PublishAttribute(Row row, FlowBuffer& b, Range tag, Literal name) const {
  AttributeRead read;
  if (handles_[row] != 0 && ReadAttribute(b, tag, name, read)) Publish(row, b, read.value);
}

void XmppInspector::PublishElementText(Row row, FlowBuffer& b, Range content, Literal open, Literal close) const {
  if (handles_[row] == 0) return;
  Range text;
  switch (ReadElementText(b, content, open, close, text)) {
    case ElementText::kEmpty:
      PublishNoValue(row);
      break;
    case ElementText::kText:
      Publish(row, b, text);
      break;
    case ElementText::kAbsent:
      break;
  }
}

void XmppInspector::PublishAddressing(Row first, FlowBuffer& b, Range tag) const {
  static constexpr Literal kNames[] = {Lit("from"), Lit("to"), Lit("id"), Lit("type")};
  for (uint32_t i = 0; i < 4; ++i) PublishAttribute(static_cast<Row>(first + i), b, tag, kNames[i]);
}

void XmppInspector::ArmStanza(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, uint8_t direction) {
  if (parent)
    parent->AddCallback(conn, direction, InspectorCallback::Bind<&XmppInspector::InspectStanza>(this),
                        Inspector::Data);
}

uint32_t XmppInspector::WaitForMore(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, FlowBuffer& b,
                                    uint32_t word) {
  // An element that does not end within the bound is given up: a peer
  // must not make the connection keep its bytes without end.
  if (b.End() - b.Begin() >= kMaxStanza) return kDone;
  b.Sync();
  ArmStanza(parent, conn, conn->GetDirection() & 1);
  return word;
}

uint32_t XmppInspector::HandOffDomain(FlowBuffer& b, const AttributeRead& to, PktInfo& packet, Tuple& tuple,
                                      lyx::intrusive_ptr<Conn>& conn) {
  if (!store_) return 0;
  InspectorChain chain;
  store_->SetupRule(b, to.name.begin, to.name.end, to.value.begin, to.value.end, chain);
  // No rule for the domain: nothing claimed the connection.
  if (chain.empty()) return 0;
  const uint32_t r = ParentDpi::Handoff(this, chain, packet, tuple, conn);
  chain.clear();
  return r;
}

// ---- The stream header ----

uint32_t XmppInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const uint8_t d = conn->GetDirection() & 1;
  FlowBuffer& b = conn->buffers[d];
  const uint64_t begin = b.Begin();
  const uint64_t end = b.End();
  const uint64_t size = end - begin;
  if (size == 0 || b.At(begin) != '<') return NotXmpp(conn);
  uint64_t tag = 0;
  if (!FindText(b, begin, begin + kHeaderWindow, kStreamTag, tag)) {
    if (size >= kHeaderWait) return NotXmpp(conn);
    b.Sync();
    return kMoreData;
  }
  AppStack& stack = conn->app_stack;
  if (stack.empty() || *stack.back() != protocol_id()) stack.Push(protocol_id(), true);
  uint64_t gt = 0;
  if (!FindByte(b, tag + kStreamTag.length, end, '>', gt)) {
    if (size >= kMaxHeader) return kDone;
    b.Sync();
    if (parent) parent->RegisterCallback(conn, d, static_cast<Inspector*>(this), Inspector::Data);
    return kKeep;
  }
  const Range header{tag, gt};
  PublishAttribute(kStreamFrom, b, header, Lit("from"));
  PublishAttribute(kStreamId, b, header, Lit("id"));
  PublishAttribute(kStreamVersion, b, header, Lit("version"));
  PublishAttribute(kStreamXmlns, b, header, Lit("xmlns"));
  uint32_t r = 0;
  AttributeRead to;
  if (ReadAttribute(b, header, Lit("to"), to)) {
    Publish(kStreamTo, b, to.value);
    r = HandOffDomain(b, to, packet, tuple, conn);
  }
  const bool wanted = AttributesWanted(conn);
  if (r == kDone && !wanted) return kDone;
  ArmStanza(parent, conn, d);
  ArmStanza(parent, conn, d ^ 1);
  return wanted ? kKeep | kKeepAttributes : kKeep;
}

// ---- After STARTTLS ----

uint32_t XmppInspector::InspectTls(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  Inspector* tls = InterfaceBroker::Get<Inspector>(kModuleTls, kIfaceTlsInspector);
  if (!tls || !conn) return kDone;
  const uint32_t t = tls->Inspect(parent, packet, tuple, conn);
  if (t == kMoreData) {
    if (parent)
      parent->AddCallback(conn, conn->GetDirection() & 1, InspectorCallback::Bind<&XmppInspector::InspectTls>(this),
                          Inspector::Data);
    return kKeep;
  }
  // The stream is still XMPP, now inside TLS.
  if (conn->app_stack.Current() == ssl_id_) conn->app_stack.SetCurrent(protocol_id());
  return t;
}

}  // namespace zorv::xmpp
