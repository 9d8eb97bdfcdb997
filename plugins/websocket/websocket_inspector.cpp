#include "websocket_inspector.h"

#include "zorv/conn.h"
#include "zorv/protocol.h"
#include "framework/web/web_dpi.h"

namespace zorv {

namespace {

// Whether the window holds at least n bytes and begins with `text`; only
// buffered bytes are compared.
bool BeginsWith(const FlowString& v, const char* text, uint64_t n, bool any_case) {
  if (!v.buffer || v.length < n) return false;
  return (any_case ? v.buffer->CaseCompare(v.start, text, n) : v.buffer->Compare(v.start, text, n)) == 0;
}

}  // namespace

void WebSocketInspector::OnBind() { http_id_ = GetProtocolId("HTTP"); }

uint32_t WebSocketInspector::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  if (!web || !conn) return kNoMatch;
  FlowString v;
  if (!web->GetHeader("Upgrade", v) || !BeginsWith(v, "WebSocket", 9, true)) return kNoMatch;
  if (!web->GetStatusCode(v) || !BeginsWith(v, "101", 3, false)) return kNoMatch;
  AppStack& stack = conn->app_stack;
  AppStack::iterator it = stack.find(http_id_);
  if (it != stack.end()) stack.erase_from(it);
  stack.Push(protocol_id(), true);
  return kDone;
}

}  // namespace zorv
