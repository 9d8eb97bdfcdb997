#include "websocket_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/protocol.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr const char* kAcceptKey = "Sec-WebSocket-Accept";
constexpr const char* kAcceptValue = "*";

// Whether the window holds at least n bytes and begins with `text`; only
// buffered bytes are compared.
bool BeginsWith(const FlowString& v, const char* text, uint64_t n, bool any_case) {
  if (!v.buffer || v.length < n) return false;
  return (any_case ? v.buffer->CaseCompare(v.start, text, n) : v.buffer->Compare(v.start, text, n)) == 0;
}

}  // namespace

void WebSocketInspector::Initialize() {
  websock_id_ = GetProtocolId("WEBSOCK");
  http_id_ = GetProtocolId("HTTP");
  rules_ = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  if (rules_)
    rules_->AddRule(kAcceptKey, kAcceptValue, InspectorCallback(this), kPriorityDefault, SyncEventId::None, 0,
                    kExpiryFixed);
}

void WebSocketInspector::ExitThread() {
  if (rules_) rules_->RemoveRule(kAcceptKey, kAcceptValue, InspectorCallback(this));
  rules_.reset();
}

uint32_t WebSocketInspector::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  if (!web || !conn) return kNoMatch;
  FlowString v;
  if (!web->GetHeader("Upgrade", v) || !BeginsWith(v, "WebSocket", 9, true)) return kNoMatch;
  if (!web->GetStatusCode(v) || !BeginsWith(v, "101", 3, false)) return kNoMatch;
  AppStack& stack = conn->app_stack;
  AppStack::iterator it = stack.find(http_id_);
  if (it != stack.end()) stack.erase_from(it);
  stack.Push(websock_id_, true);
  return kDone;
}

bool InitWebSocketPlugin() {
  RegisterProtocol("WEBSOCK");
  return true;
}

}  // namespace zorv
