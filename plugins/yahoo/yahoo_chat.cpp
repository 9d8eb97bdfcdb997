#include "yahoo_inspector.h"
#include "zorv/app_stack.h"
#include "zorv/conn.h"
#include "zorv/parent_dpi.h"
#include "zorv/protocol.h"
#include "zorv/runtime.h"

namespace zorv {

namespace {

constexpr uint16_t kChatServices[] = {6, 251, 746};
constexpr uint16_t kSmsService = 746;

bool WantsSubclass(const Conn& conn) { return (conn.flags & ConnFlags::Subclassify) != 0; }

}  // namespace

void YahooService_Chat::Initialize() {
  ymsgId = GetProtocolId("YMSG");
  chatId = GetProtocolId("YMSGCHAT");
  smsId = GetProtocolId("YMSGSMS");
  YahooInspector* owner = ThreadInstance<YahooInspector>();
  if (!owner) return;
  for (uint16_t s : kChatServices) owner->RegisterService(this, s);
  owner->RegisterWebName(this, "message");
  owner->RegisterJsonKey(this, "message");
}

void YahooService_Chat::ExitThread() {
  YahooInspector* owner = ThreadInstance<YahooInspector>();
  if (!owner) return;
  for (uint16_t s : kChatServices) owner->UnregisterService(this, s);
  owner->UnregisterWebName(this, "message");
  owner->UnregisterJsonKey(this, "message");
}

void YahooService_Chat::HandleYmsg(const YmsgHeader& header, const YmsgPairs&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || !WantsSubclass(*conn)) return;
  const int32_t id = header.service == kSmsService ? smsId : chatId;
  if (id != 0) conn->app_stack.Push(id, false);
}

void YahooService_Chat::HandleWebRequest(ParentDpi*, lyx::intrusive_ptr<Conn>& conn, const PathComponents& path,
                                         const QueryPairs&) {
  if (!conn || !WantsSubclass(*conn)) return;
  const bool sms = path.size() >= 3 && TextBeginsWith(path[2], "sms");
  const int32_t id = sms ? smsId : chatId;
  if (id != 0) conn->app_stack.Push(id, false);
}

void YahooService_Chat::HandleJson(FlowBuffer&, uint64_t*, uint64_t, lyx::intrusive_ptr<Conn>& conn,
                                   const lyx::string&, bool) {
  if (!conn || !WantsSubclass(*conn)) return;
  if (chatId != 0 && conn->app_stack.Top() == ymsgId) conn->app_stack.Push(chatId, false);
}

const QueryPair* FindSessionPair(const QueryPairs& query) {
  for (const QueryPair& q : query)
    if (TextBeginsWith(q.name, "sid")) return &q;
  return nullptr;
}

void YahooService_Poll::Initialize() {
  YahooInspector* owner = ThreadInstance<YahooInspector>();
  if (!owner) return;
  owner->RegisterWebName(this, "pushchannel");
  owner->RegisterWebName(this, "notifications");
}

void YahooService_Poll::ExitThread() {
  YahooInspector* owner = ThreadInstance<YahooInspector>();
  if (!owner) return;
  owner->UnregisterWebName(this, "pushchannel");
  owner->UnregisterWebName(this, "notifications");
}

void YahooService_Poll::HandleWebRequest(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, const PathComponents&,
                                         const QueryPairs& query) {
  if (!conn || !parent || !WantsMore(*conn)) return;
  const QueryPair* sid = FindSessionPair(query);
  if (!sid) return;
  lyx::intrusive_ptr<YahooMobileDpi> dpi(new (kLocalPool) YahooMobileDpi());
  if (!dpi) {
    ThrowError(kErrorNoMemory);
    return;
  }
  dpi->sessionKey = sid->value.ToString();
  parent->RegisterCallback(conn, (conn->GetDirection() & 1) ^ 1,
                           InspectorCallback::Bind<&YahooMobileDpi::OnResponseHeaders>(dpi.get()), Inspector::Data);
}

}  // namespace zorv
