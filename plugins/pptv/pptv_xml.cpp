// Media-server hosts read from the XML answers of the playback and jump
// hosts, posted to every worker thread as Host rules (kPptvHostsEvent).
#include "pptv_inspector.h"
#include "framework/learnt_host.h"

#include "zorv/broker.h"
#include "zorv/decompressor.h"
#include "zorv/flow_buffer.h"
#include "zorv/lyx/buffer.h"
#include "zorv/lyx/string.h"
#include "zorv/sync_events.h"
#include "framework/module_ids.h"

namespace zorv::pptv {

namespace {

constexpr char kXml[] = "<?xml";
constexpr char kDt[] = "<dt";
constexpr char kSh[] = "<sh";
constexpr char kShEnd[] = "</sh>";
constexpr char kServerHost[] = "<server_host>";
constexpr char kServerHostEnd[] = "</server_host>";
// Elements read from one answer at most.
constexpr int kMaxElements = 64;

template <size_t N>
uint64_t Find(const FlowBuffer& b, uint64_t from, const char (&text)[N], uint64_t to) {
  const uint64_t at = b.Find(from, text, N - 1, to);
  return at + (N - 1) <= to ? at : b.End();
}

bool Found(const FlowBuffer& b, uint64_t at, uint64_t to) { return at < b.End() && at < to; }

}  // namespace

bool PptvInspector::IsLearnableHost(const char* text, uint64_t length) {
  // The store reads '*' as any run of characters: such a rule would name
  // every host it matches.
  return length < kMaxHost && IsLearnableHostName(text, length);
}

bool PptvInspector::PostServerHost(const FlowBuffer& b, uint64_t start, uint64_t end) {
  if (end < start) return false;
  const uint64_t colon = b.Find(start, static_cast<uint8_t>(':'), end);
  if (colon < end) end = colon;
  const uint64_t length = end - start;
  if (length >= kMaxHost) return false;
  // An empty element is posted as an empty host (the header store takes
  // no rule with an empty value, so it names nothing).
  char text[kMaxHost] = {};
  if (length != 0 && (!b.Copy(text, start, length) || !IsLearnableHost(text, length))) return false;
  return PostSyncEvent(kHostEvent, text, static_cast<uint32_t>(length + 1));
}

void PptvInspector::ParseServerList(const FlowBuffer& b, uint64_t from, uint64_t to) {
  const uint64_t xml = Find(b, from, kXml, to);
  if (!Found(b, xml, to)) return;
  uint64_t p = xml + sizeof(kXml) - 1;
  for (int i = 0; i < kMaxElements; ++i) {
    const uint64_t dt = Find(b, p, kDt, to);
    if (!Found(b, dt, to)) return;
    const uint64_t sh = Find(b, dt + sizeof(kDt) - 1, kSh, to);
    if (!Found(b, sh, to)) return;
    const uint64_t close = b.Find(sh + sizeof(kSh) - 1, static_cast<uint8_t>('>'), to);
    if (!Found(b, close, to)) return;
    const uint64_t end = Find(b, close + 1, kShEnd, to);
    if (Found(b, end, to)) PostServerHost(b, close + 1, end);
    p = close + 1;
  }
}

void PptvInspector::ParseServerHost(const FlowBuffer& b, uint64_t from, uint64_t to) {
  const uint64_t xml = Find(b, from, kXml, to);
  if (!Found(b, xml, to)) return;
  const uint64_t open = Find(b, xml, kServerHost, to);
  if (!Found(b, open, to)) return;
  const uint64_t start = open + sizeof(kServerHost) - 1;
  const uint64_t end = Find(b, start, kServerHostEnd, to);
  if (Found(b, end, to)) PostServerHost(b, start, end);
}

bool PptvInspector::InflateXml(const FlowBuffer& b, uint64_t from, uint64_t to) {
  Decompressor* inflater = InterfaceBroker::Get<Decompressor>(kModuleEngine, kIfaceDecompressor);
  if (!inflater || to <= from || to - from > kMaxXmlBody) return false;
  lyx::buffer<char> input;
  if (!input.resize(to - from) || !b.Copy(input.data(), from, to - from)) return false;
  // The engine caps what one body may inflate to (Decompressor::kInflateLimit).
  lyx::buffer<char> out;
  uint64_t length = 0;
  if (!inflater->Inflate(reinterpret_cast<const uint8_t*>(input.data()), to - from, out, length)) return false;
  FlowBuffer xml;
  if (length != 0 && xml.Append(out.data(), length)) ParseServerList(xml, xml.Begin(), xml.End());
  return true;
}

void PptvInspector::OnHostEvent(const void* payload, uint32_t size) {
  KeyValueRuleStore* http = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  if (!http || !payload || size < 2) return;
  // The text ends with its NUL inside the payload, and is checked again
  // here: it may come from another engine instance.
  const char* text = static_cast<const char*>(payload);
  uint64_t length = 0;
  while (length < size && text[length] != '\0') ++length;
  // An empty host names nothing: the header store takes no empty value.
  if (length == size || !IsLearnableHost(text, length)) return;
  const lyx::string host(text, length);
  if (host.size() != length) return;
  http->AddRule("Host", host, InspectorCallback::Bind<&PptvInspector::PushPptv>(this), kPriorityDefault,
                kHostEvent, kHostSeconds, kExpiryRenewOnUse);
}

}  // namespace zorv::pptv
