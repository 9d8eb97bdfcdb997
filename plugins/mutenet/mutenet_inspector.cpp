#include "mutenet_inspector.h"

#include "framework/learnt_host.h"
#include "framework/module_ids.h"
#include "framework/sync_serializers.h"
#include "framework/web/web_dpi.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/parent_dpi.h"
#include "zorv/sync_events.h"

namespace zorv {

namespace {

using M = MuteNetInspector;

constexpr char kKeyLine[] = "PublicKey: ";
constexpr uint64_t kKeyLineLength = sizeof kKeyLine - 1;
constexpr char kPlainText[] = "text/plain";
constexpr uint64_t kPlainTextLength = sizeof kPlainText - 1;
constexpr char kScheme[] = "http://";
constexpr uint64_t kSchemeLength = sizeof kScheme - 1;
constexpr char kHostKey[] = "Host";

KeyValueRuleStore* HttpRules() { return InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules); }

}  // namespace

// The network's web site, whose answers list the hosts of its URL cache.
const ServiceRule<MuteNetInspector> MuteNetInspector::kServiceRules[] = {
    {StoreHttp, kHostKey, "mute-net.sourceforge.net", ServiceCall<&M::OnServiceHost>},
    ServiceRuleEnd<MuteNetInspector>(),
};

bool MuteNetInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kHostEvent, &CopyEventSize, &CopyEventPayload,
                                                         &CopyEventSize, &CopyEventPayload);
}

uint32_t MuteNetInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  if (b.Compare(b.Begin(), kKeyLine, kKeyLineLength) != 0) return kNoMatch;
  conn->app_stack.Push(ProtocolId(), true);
  return kDone;
}

uint32_t MuteNetInspector::OnServiceHost(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || !parent) return kNoMatch;
  parent->AddCallback(conn, (conn->GetDirection() & 1) ^ 1, InspectorCallback::Bind<&M::ParseHostList>(this),
                      Inspector::Data);
  return kKeep;
}

uint32_t MuteNetInspector::ParseHostList(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  conn->app_stack.Push(ProtocolId(), true);
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  if (!web) return kDone;
  FlowString type;
  if (!web->GetHeader("Content-Type", type) || !type.buffer || type.length < kPlainTextLength ||
      type.buffer->Compare(type.start, kPlainText, kPlainTextLength) != 0)
    return kDone;
  const FlowBuffer& b = conn->DirectionBuffer();
  // The parser stands at the start of the body.
  PostListedHosts(b, b.read_position, b.End());
  return kDone;
}

uint32_t MuteNetInspector::PostListedHosts(const FlowBuffer& b, uint64_t at, uint64_t end) {
  uint32_t posted = 0;
  while (at < end && end - at >= kSchemeLength) {
    if (b.Compare(at, kScheme, kSchemeLength) != 0) break;
    at += kSchemeLength;
    const uint64_t slash = b.Find(at, static_cast<uint8_t>('/'), end);
    if (slash >= end) continue;  // the next line must begin right here
    const uint64_t length = slash - at;
    const lyx::string host = length > 0 ? FlowString(const_cast<FlowBuffer*>(&b), at, length).ToString() : lyx::string();
    if (length > 0 && host.size() == length && IsLearnableHostName(host.c_str(), length) &&
        PostSyncEvent(kHostEvent, host.c_str(), static_cast<uint32_t>(length + 1)))
      ++posted;
    const uint64_t feed = b.Find(slash, static_cast<uint8_t>('\n'), end);
    if (feed >= end || feed + 1 >= end) break;
    at = feed + 1;
  }
  return posted;
}

void MuteNetInspector::OnHostEvent(const void* payload, uint32_t size) {
  // The text is checked again: it may come from another engine instance.
  const uint64_t length = ReadLearntHostName(payload, size);
  KeyValueRuleStore* http = HttpRules();
  if (length == 0 || !http) return;
  // Host names compare without case: one rule per name.
  lyx::string host;
  for (uint64_t i = 0; i < length; ++i) {
    char c = static_cast<const char*>(payload)[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!host.push_back(c)) return;
  }
  http->AddRule(kHostKey, host, LearntHostPusher(), kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
}

InspectorCallback MuteNetInspector::LearntHostPusher() { return InspectorCallback::Bind<&M::AppendProtocolId>(this); }

}  // namespace zorv
