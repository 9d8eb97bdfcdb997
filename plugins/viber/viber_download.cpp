// Downloads on the share site: a "/download.php" request's redirect target
// goes to every worker thread (kViberHostsEvent), where its host becomes a
// Host rule for 30 s whose ViberHttpDpi names the GET requests for its
// path.
#include "viber_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_string.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/parent_dpi.h"
#include "zorv/sync_events.h"
#include "framework/learnt_host.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr char kDownloadPath[] = "/download.php";
constexpr uint64_t kDownloadPathLength = sizeof kDownloadPath - 1;
constexpr char kScheme[] = "http://";
constexpr uint64_t kSchemeLength = sizeof kScheme - 1;

IWebParent* WebParentOf(ParentDpi* parent) {
  return parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
}

}  // namespace

bool SplitDownloadLocation(const char* text, uint64_t length, lyx::string* host, lyx::string* path) {
  if (!text || length <= kSchemeLength || murb_memcmp(text, kScheme, kSchemeLength) != 0) return false;
  uint64_t slash = kSchemeLength;
  while (slash < length && text[slash] != '/') ++slash;
  const uint64_t host_length = slash - kSchemeLength;
  // A learnt Host rule must match that one host, never act as a pattern:
  // the store reads '*' as any run of characters.
  if (slash >= length || !IsLearnableHostName(text + kSchemeLength, host_length)) return false;
  // The rest is compared as a URL prefix, never matched as a pattern.
  for (uint64_t i = slash; i < length; ++i)
    if (text[i] == '\0') return false;
  if (host) *host = lyx::string(text + kSchemeLength, host_length);
  if (path) *path = lyx::string(text + slash, length - slash);
  return (!host || host->size() == host_length) && (!path || path->size() == length - slash);
}

uint32_t ViberInspector::WatchDownload(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                       lyx::intrusive_ptr<Conn>& conn) {
  PushProtocol(parent, packet, tuple, conn);
  if (!conn || !(conn->flags & ConnFlags::Follow)) return kDone;
  IWebParent* web = WebParentOf(parent);
  FlowString uri;
  if (!web || !web->GetUri(uri) || uri.length == 0) return kDone;
  if (uri.length < kDownloadPathLength || uri.Compare(0, kDownloadPath, kDownloadPathLength) != 0) return kDone;
  parent->AddCallback(conn, (conn->GetDirection() & 1) ^ 1, InspectorCallback::Bind<&ViberInspector::LearnLocation>(this),
                      Inspector::Data);
  return kKeepFollow;
}

uint32_t ViberInspector::LearnLocation(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  IWebParent* web = WebParentOf(parent);
  FlowString location;
  if (!web || !web->GetHeader("Location", location) || location.length == 0) return kDone;
  lyx::string text = location.ToString();
  // Only a target every thread can turn into a rule is worth posting.
  if (text.size() != location.length || !SplitDownloadLocation(text.c_str(), text.size(), nullptr, nullptr))
    return kDone;
  PostSyncEvent(kHostEvent, text.c_str(), static_cast<uint32_t>(text.size() + 1));
  return kDone;
}

void ViberInspector::OnSyncEvent(const void* payload, uint32_t size) {
  // A text that ends within the payload, and nothing else.
  if (!payload || size == 0) return;
  const char* text = static_cast<const char*>(payload);
  uint64_t length = 0;
  while (length < size && text[length] != '\0') ++length;
  if (length == size) return;
  lyx::string host;
  lyx::string path;
  if (!SplitDownloadLocation(text, length, &host, &path) || host.empty() || path.empty()) return;
  KeyValueRuleStore* headers = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  if (!headers) return;
  ViberHttpDpi* dpi = new (kLocalPool) ViberHttpDpi(protocol_id(), static_cast<lyx::string&&>(path));
  if (!dpi) {
    ThrowError(kErrorNoMemory);
    return;
  }
  lyx::intrusive_ptr<ViberHttpDpi> hold(dpi);
  headers->AddRule("Host", host, InspectorCallback(dpi), kPriorityDefault, kHostEvent, kLearntSeconds,
                   kExpirySingleUse);
}

uint32_t ViberHttpDpi::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = WebParentOf(parent);
  FlowString url;
  if (!web || !web->GetHeader("GET", url) || url.length == 0) return kNoMatch;
  // A request for another path on the same host is not ours to end.
  if (url.length < path_.size() || url.Compare(0, path_.c_str(), path_.size()) != 0) return kNoMatch;
  PushProtocolAlways(conn, viber_id_);
  return kDone;
}

}  // namespace zorv
