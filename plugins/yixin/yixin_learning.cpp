// What the yixin plug-in learns: the location reply's first server and
// literal IPv4 Hosts, each posted to every worker thread and added there
// as a rule that lives 60 s after its last use.
#include "yixin_inspector.h"

#include "framework/address_text.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/learnt_address.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr char kLinkList[] = "\"link\":[\"";
constexpr uint64_t kLinkListLength = sizeof(kLinkList) - 1;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits from text[*at] as a number no larger than `max`, with 1 to
// `digits` of them; *at moves past them.
bool ReadNumber(const char* text, uint64_t length, uint64_t* at, uint32_t max, uint32_t digits) {
  uint32_t value = 0;
  uint32_t count = 0;
  while (*at < length && IsDigit(text[*at]) && count < digits) {
    value = value * 10 + static_cast<uint32_t>(text[*at] - '0');
    ++*at;
    ++count;
  }
  return count > 0 && value <= max && !(*at < length && IsDigit(text[*at]));
}

}  // namespace

bool YixinInspector::IsLearnableHost(const char* text, uint64_t length) {
  if (!text || length == 0 || length > kMaxLearntHost) return false;
  uint64_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && (at >= length || text[at++] != '.')) return false;
    if (!ReadNumber(text, length, &at, 255, 3)) return false;
  }
  if (at == length) return true;
  if (text[at++] != ':') return false;
  const uint64_t digits = at;
  if (!ReadNumber(text, length, &at, 65535, 5) || at != length) return false;
  // Port 0 is no port.
  for (uint64_t i = digits; i < length; ++i)
    if (text[i] != '0') return true;
  return false;
}

bool YixinInspector::ReadFirstLink(const FlowBuffer& b, uint64_t from, uint64_t to, IpAddr& address,
                                   uint16_t& port) {
  const uint64_t list = b.Find(from, kLinkList, kLinkListLength, to);
  if (list >= to || list >= b.End()) return false;
  const uint64_t start = list + kLinkListLength;
  const uint64_t quote = b.Find(start, static_cast<uint8_t>('"'), to);
  if (quote >= to || quote >= b.End() || quote - start > kMaxLink) return false;
  char text[kMaxLink + 1] = {};
  b.Copy(text, start, quote - start);
  port = 0;
  return ParseHostPort(address, text, port) && IsLearnableEndpoint(address, port);
}

uint32_t YixinInspector::InspectServerListReply(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  const FlowBuffer& b = conn->DirectionBuffer();
  IpAddr address;
  uint16_t port = 0;
  if (ReadFirstLink(b, b.Begin(), b.End(), address, port)) PostServer(address, port);
  return kDone;
}

void YixinInspector::PostServer(const IpAddr& address, uint16_t port) {
  Endpoint server;
  server.address = address;
  server.port = port;
  server.transport = kTransportTcp;
  PostSyncEvent(kServerEvent, &server, sizeof(server));
}

void YixinInspector::PostHost(const char* text, uint64_t length) {
  PostSyncEvent(kHostEvent, text, static_cast<uint32_t>(length));
}

void YixinInspector::OnServerEvent(const void* payload, uint32_t size) {
  IpPortRuleStore* rules = PublishedIpPortRules();
  if (!rules || !payload || size != sizeof(Endpoint)) return;
  const auto* server = static_cast<const Endpoint*>(payload);
  if (server->transport != kTransportTcp) return;
  AddLearntRule(rules, server->transport, InspectorCallback::Bind<&YixinInspector::PushYixin>(this), server->address,
                server->port, kServerEvent, kLearntSeconds, kExpiryRenewOnUse);
}

void YixinInspector::OnHostEvent(const void* payload, uint32_t size) {
  KeyValueRuleStore* rules = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  // The payload is the text without a NUL; it is checked again here, as it
  // may come from another engine instance.
  if (!rules || !payload || !IsLearnableHost(static_cast<const char*>(payload), size)) return;
  const lyx::string host(static_cast<const char*>(payload), size);
  if (host.size() != size) return;
  rules->AddRule("Host", host, InspectorCallback::Bind<&YixinInspector::PushYixin>(this), kPriorityDefault,
                 kHostEvent, kLearntSeconds, kExpiryRenewOnUse);
}

}  // namespace zorv
