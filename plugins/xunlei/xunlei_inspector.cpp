#include "xunlei_inspector.h"

#include "framework/learnt_address.h"
#include "framework/module_ids.h"
#include "framework/sync_serializers.h"
#include "framework/web/start_line.h"
#include "framework/web/web_dpi.h"
#include "xunlei_message.h"
#include "xunlei_post_body.h"
#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/murb_c.h"
#include "zorv/parent_dpi.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"

namespace zorv::xunlei {
namespace {

constexpr char kGet[] = "GET";
constexpr char kContentLength[] = "Content-length";
constexpr uint64_t kMaxContentLengthDigits = 20;
constexpr uint64_t kAddressBytes = sizeof(IpAddr);

// The pattern of an event payload: after the address, terminated by the
// payload's last byte and by nothing before it, and a pattern that
// FilePattern could have made.
bool ReadFileEvent(const void* payload, uint32_t size, IpAddr& client, const char*& pattern, uint64_t& length) {
  if (!payload || size < kAddressBytes + 3) return false;
  const auto* bytes = static_cast<const char*>(payload);
  if (bytes[size - 1] != '\0') return false;
  pattern = bytes + kAddressBytes;
  length = size - kAddressBytes - 1;
  if (murb_strlen(pattern) != length || pattern[0] != '*' || pattern[1] != '/') return false;
  for (uint64_t i = 2; i < length; ++i) {
    const auto c = static_cast<unsigned char>(pattern[i]);
    if (c == '*') return false;
  }
  murb_memcpy(&client, bytes, sizeof client);
  return IsLearnableAddress(client);
}

}  // namespace

bool XunleiInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kFileRuleEvent, &ServerEventSize, &SerializeServerEvent,
                                                         &ServerEventSize, &DeserializeServerEvent);
}

void XunleiInspector::OnUnbind() { pushers_.clear(); }

uint32_t XunleiInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t XunleiInspector::PushXunlei(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, protocol_id());
  return kDone;
}

uint32_t XunleiInspector::Classify(lyx::intrusive_ptr<Conn>& conn, const FlowBuffer& b, uint64_t m,
                                   const IpAddr& client) {
  Learning learning{this, client};
  ScanUrls(b, m, &OnUrl, &learning);
  PushProtocolAlways(conn, protocol_id());
  return kDone;
}

uint32_t XunleiInspector::InspectTcp(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t m = b.read_position;
  if (m > b.End() || !IsWholeMessage(b, m, b.End() - m)) return kNoMatch;
  if (!IsAcceptedLeadWord(b.GetUInt32LE(m))) return kNoMatch;
  return Classify(conn, b, m, tuple.src);
}

// The headers of a POST to "/"; the body is judged by a PostBody when the
// request's next data arrives, wherever the packets cut it.
uint32_t XunleiInspector::InspectPost(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  auto* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  if (!web || !conn || conn->GetDirection() != 0) return kNoMatch;
  FlowString text;
  uint64_t declared = 0;
  if (!web->GetHeader(kContentLength, text) || !text.buffer) return kNoMatch;
  const uint64_t digits = text.length < kMaxContentLengthDigits ? text.length : kMaxContentLengthDigits;
  if (!ParseFlowUInt64(*text.buffer, 10, text.start, text.start + digits, &declared, ~uint64_t{0}) ||
      declared < kHeaderLength)
    return kNoMatch;
  lyx::intrusive_ptr<PostBody> body(new (kLocalPool) PostBody(this, declared));
  if (!body) {
    ThrowError(kErrorNoMemory);
    return kNoMatch;
  }
  parent->AddCallback(conn, 0, InspectorCallback(body.get()), Inspector::Data);
  return kNoMatch;
}

// ---- learning ----

void XunleiInspector::OnUrl(void* context, const char* url, uint64_t length) {
  auto* learning = static_cast<Learning*>(context);
  learning->self->LearnUrl(url, length, learning->client);
}

bool XunleiInspector::LearnUrl(const char* url, uint64_t length, const IpAddr& client) {
  lyx::string pattern;
  if (!IsLearnableAddress(client) || !FilePattern(url, length, pattern)) return false;
  if (!AddFileRule(pattern, client)) return false;
  const uint64_t size = kAddressBytes + pattern.size() + 1;
  lyx::buffer<char> payload;
  if (!payload.resize(size)) return true;  // learnt here, not replicated
  murb_memcpy(payload.data(), &client, kAddressBytes);
  murb_memcpy(payload.data() + kAddressBytes, pattern.c_str(), pattern.size() + 1);
  PostSyncEvent(kFileRuleEvent, payload.data(), static_cast<uint32_t>(size), true);
  return true;
}

lyx::intrusive_ptr<FilePusher> XunleiInspector::PusherOf(const IpAddr& client) {
  for (const lyx::intrusive_ptr<FilePusher>& p : pushers_)
    if (p->client() == client) return p;
  lyx::intrusive_ptr<FilePusher> made(new (kLocalPool) FilePusher(protocol_id(), client));
  if (!made) return made;
  if (pushers_.size() >= kMaxClients) {
    // Clients whose rules have all expired are held by nothing else.
    for (uint64_t i = pushers_.size(); i > 0; --i)
      if (pushers_[i - 1]->RefCount() == 1) pushers_.erase(&pushers_[i - 1]);
  }
  if (pushers_.size() < kMaxClients) pushers_.push_back(made);
  return made;
}

bool XunleiInspector::AddFileRule(const lyx::string& pattern, const IpAddr& client) {
  lyx::intrusive_ptr<FilePusher> pusher = PusherOf(client);
  if (!pusher) {
    ThrowError(kErrorNoMemory);
    return false;
  }
  auto* http = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  if (!http) return false;
  return http->AddRule(kGet, pattern, InspectorCallback(pusher.get()), kPriorityDefault, kFileRuleEvent,
                       kFileRuleSeconds, kExpiryRenewOnUse);
}

void XunleiInspector::OnFileEvent(const void* payload, uint32_t size) {
  IpAddr client;
  const char* text = nullptr;
  uint64_t length = 0;
  if (!ReadFileEvent(payload, size, client, text, length)) return;
  const lyx::string pattern(text, length);
  if (pattern.size() != length) return;
  AddFileRule(pattern, client);
}

}  // namespace zorv::xunlei
