#include "http_inspector.h"

#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/configuration.h"
#include "zorv/conn.h"
#include "framework/log.h"
#include "zorv/memtag_guard.h"
#include "framework/rule_helpers.h"
#include "zorv/rule_string.h"
#include "framework/tls/tls_parent.h"
#include "http_ids.h"
#include "framework/module_ids.h"

namespace zorv {
namespace http {

namespace {

constexpr const char* kWebPrefix = "http";
constexpr const char* kAlpnPattern = "http/*";

int32_t SortKey(const lyx::string& path) {
  uint64_t n = path.size();
  if (n > 0 && path[n - 1] == '*') return static_cast<int32_t>(2 * (n - 1));
  return static_cast<int32_t>(2 * n + 1);
}

}  // namespace

// ---- Custom URL rules ----

bool SplitUrl(const char* text, lyx::string& host, lyx::string& path) {
  host = lyx::string();
  path = lyx::string();
  if (!text) return false;
  const uint64_t n = murb_strlen(text);
  uint64_t skip = n >= 7 && murb_strncmp(text, "http://", 7) == 0 ? 7 : 0;
  uint64_t slash = skip;
  while (slash < n && text[slash] != '/') ++slash;
  if (slash < n) {
    host.append(text + skip, slash - skip);
    path.append(text + slash, n - slash);
  } else {
    host.append(text + skip, n - skip);
    path.assign(n > 0 && text[n - 1] == '*' ? "/*" : "/");
  }
  return !host.empty() && !path.empty();
}

bool CustomUrlMatcher::AddPath(const lyx::string& path, int32_t protocol_id) {
  if (path.empty()) return false;
  Path entry;
  entry.protocol_id = protocol_id;
  entry.key = SortKey(path);
  entry.path = path;
  if (entry.path.size() != path.size()) return false;
  auto it = paths_.begin();
  while (it != paths_.end() && it->key > entry.key) ++it;
  return paths_.insert(it, entry) != paths_.end();
}

bool CustomUrlMatcher::RemovePath(const lyx::string& path, int32_t protocol_id) {
  for (auto it = paths_.begin(); it != paths_.end(); ++it) {
    if (it->protocol_id == protocol_id && murb_strcmp(it->path.c_str(), path.c_str()) == 0) {
      paths_.erase(it);
      return true;
    }
  }
  return false;
}

uint32_t CustomUrlMatcher::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString uri;
  if (!web || !web->GetUri(uri) || paths_.empty() || !conn || !uri.buffer) return kNoMatch;
  const uint64_t b = uri.length;
  if (b == 0) return kNoMatch;
  for (const Path& p : paths_) {
    const uint64_t c = static_cast<uint64_t>(p.key / 2);
    const bool prefix = (p.key & 1) == 0;
    if (!(b == c || (prefix && c < b))) continue;
    if (c > 0 && uri.buffer->Compare(uri.start, p.path.c_str(), c) != 0) continue;
    conn->app_stack.Push(p.protocol_id, true);
    return kDone;
  }
  return kNoMatch;
}

bool HttpInspector::AddUrlRule(const lyx::string& host, const lyx::string& path, int32_t protocol_id) {
  if (auto* n = url_matchers_.find(host)) return n->value.second->AddPath(path, protocol_id);
  CustomUrlMatcher* fresh = new (kLocalPool) CustomUrlMatcher(host);
  if (!fresh) {
    ThrowError(kErrorNoMemory);
    return false;
  }
  lyx::intrusive_ptr<CustomUrlMatcher> matcher(fresh);
  if (!matcher->AddPath(path, protocol_id)) return false;
  auto* node = url_matchers_.insert(host, matcher);
  if (!node) return false;
  KeyValueRuleStore* store = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  if (!store || !store->AddRule("host", host, InspectorCallback(fresh), kPriorityCustom, SyncEventId::None, 0,
                                kExpiryFixed)) {
    url_matchers_.erase(node);
    return false;
  }
  return true;
}

bool HttpInspector::RemoveUrlRule(const lyx::string& host, const lyx::string& path, int32_t protocol_id) {
  auto* node = url_matchers_.find(host);
  if (!node) return false;
  lyx::intrusive_ptr<CustomUrlMatcher> matcher = node->value.second;
  matcher->RemovePath(path, protocol_id);
  if (!matcher->empty()) return true;
  if (KeyValueRuleStore* store = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules))
    store->RemoveRule("host", host, InspectorCallback(matcher.get()));
  url_matchers_.erase(node);
  return true;
}

int HttpInspector::AddCustomRule(const char* text, int32_t protocol_id, Inspector*& handle) {
  KeyValueRuleString rule;
  if (!rule.Parse(text)) return kInvalid;
  if (rule.key.casecmp("url") != 0) return WebInspector<HttpDpi>::AddCustomRule(text, protocol_id, handle);
  lyx::string host, path;
  if (!SplitUrl(rule.value.c_str(), host, path)) return kNotStored;
  handle = nullptr;
  return AddUrlRule(host, path, protocol_id) ? kOk : kNotStored;
}

int HttpInspector::RemoveCustomRule(const char* text, int32_t protocol_id, Inspector* handle) {
  KeyValueRuleString rule;
  if (!rule.Parse(text)) return kInvalid;
  if (rule.key.casecmp("url") != 0) return WebInspector<HttpDpi>::RemoveCustomRule(text, protocol_id, handle);
  lyx::string host, path;
  if (!SplitUrl(rule.value.c_str(), host, path)) return kNotStored;
  return RemoveUrlRule(host, path, protocol_id) ? kOk : kNotStored;
}

// ---- The thread instance ----

namespace {

constexpr const char* kMethods[] = {"GET", "POST", "HEAD", "PUT", "DELETE", "CONNECT", "OPTIONS"};

constexpr bool OpensWithCapital(const char* name) { return name && name[0] >= 'A' && name[0] <= 'Z'; }
constexpr bool AllOpenWithCapitals() {
  for (const char* m : kMethods)
    if (!OpensWithCapital(m)) return false;
  return true;
}
static_assert(AllOpenWithCapitals() && OpensWithCapital(HttpInspector::kProtocols[HttpInspector::kHttp]),
              "the any-port first-data test passes every first line");

}  // namespace

HttpInspector::HttpInspector() : DeclaredPlugin(kProtocols[kHttp], kHttpRulesEvent) {
  for (const char* m : kMethods) WebInspector::AddMethod(m);
}

bool HttpInspector::AddMethod(const char* name) { return OpensWithCapital(name) && AddMethodCopy(name); }

HttpInspector::~HttpInspector() { url_matchers_.clear(); }

bool HttpInspector::ValidateMaxPersist(const char*, const char*, const char* value) {
  if (!value) return false;
  if (murb_strcmp(value, "0") == 0) return true;
  return murb_atoi(value) >= 1;
}

void HttpInspector::OnSetting(void* object, const char* key, const char*, const char* value) {
  if (!key || murb_strcmp(key, kMaxPersistKey) != 0) return;
  int v = value ? murb_atoi(value) : 0;
  static_cast<HttpInspector*>(object)->max_transactions_ = v > 0 ? static_cast<uint32_t>(v) : 0;
}

bool HttpInspector::OnInitThread() {
  lyx::intrusive_ptr<HttpInspector> self(this);
  listening_ = Configuration::AddListener(kMaxPersistKey, self, &OnSetting);
  OnSetting(this, kMaxPersistKey, nullptr, Configuration::GetItem(kMaxPersistKey).c_str());
  bool store = InitRuleStore();
  // The parser's identifier is wanted before the bind looks the names up.
  set_protocol_id(zorv::GetProtocolId(kProtocols[kHttp]));
  return store && WebInspector::protocol_id() != 0 && zorv::GetProtocolId(kProtocols[kTunnel]) != 0;
}

bool HttpInspector::RegisterInterfaces() {
  InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, rule_store());
  InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceCustomClassify, static_cast<ICustomClassify*>(this));
  InterfaceBroker::RegisterInterface(kModuleHttp, IExtendWebMethod::kInterface, static_cast<IExtendWebMethod*>(this));
  return true;
}

void HttpInspector::Initialize() {
  MemTagGuard tag(MemTagGuard::kSubTag, 7);
  DeclaredPlugin::Initialize();
}

void HttpInspector::OnBind() {
  if (!PublishedIpPortRules())
    ZORV_LOG_WARNING(ZORV_PLACE("HttpInspector::Initialize"), "Unable to get IpPortRuleStore");
  tls_rules_ = InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules);
  if (tls_rules_)
    tls_rules_->AddAlpnRule(kAlpnPattern, InspectorCallback::Bind<&HttpInspector::OnAlpn>(this), kPriorityDefault,
                            SyncEventId::None, 0, kExpiryFixed);
  RegisterAttributes();
}

uint32_t HttpInspector::OnAlpn(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  if (!parent) return kNoMatch;
  if (auto* tls = static_cast<tls::ITlsParent*>(parent->GetInterface(kIfaceTlsParent))) {
    const uint32_t id = static_cast<uint32_t>(protocol_id(kHttp));
    tls->SetInnerProtocol(id);
  }
  return kNoMatch;
}

void HttpInspector::RegisterAttributes() {
  attributes_.Register(kWebPrefix);
  AttributeMgr::Register(kUrlAttribute, &url_attr_);
}

void HttpInspector::UnregisterAttributes() {
  attributes_.Unregister(kWebPrefix);
  AttributeMgr::Unregister(kUrlAttribute);
  url_attr_ = 0;
}

void HttpInspector::OnUnbind() {
  if (listening_) {
    lyx::intrusive_ptr<HttpInspector> self(this);
    Configuration::RemoveListener(kMaxPersistKey, self, &OnSetting);
    listening_ = false;
  }
  // The registry the broker still has: tls may have ended first.
  if (tls_rules_) tls_rules_ = InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules);
  if (tls_rules_) tls_rules_->RemoveAlpnRule(kAlpnPattern, InspectorCallback::Bind<&HttpInspector::OnAlpn>(this));
  tls_rules_ = nullptr;
  InterfaceBroker::UnregisterInterface(kModuleHttp, IExtendWebMethod::kInterface, static_cast<IExtendWebMethod*>(this));
  InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, rule_store());
  InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceCustomClassify, static_cast<ICustomClassify*>(this));
  UnregisterAttributes();
}

bool HttpInspector::MetadataWanted(Conn& conn) const {
  return (conn.flags & ConnFlags::Metadata) && (url_attr_ > 0 || attributes_.AnyWanted());
}

void HttpInspector::DispatchRequestUrl(Conn& conn, const WebMessage& message) const {
  if (!(conn.flags & ConnFlags::Metadata) || url_attr_ == 0) return;
  lyx::string url;
  if (HttpDpi::BuildRequestUrl(message, url)) AttributeMgr::Dispatch(url_attr_, url.c_str(), url.size(), 0, 0);
}

bool HttpInspector::OnInitPlugin() {
  Configuration::SetItem(lyx::string(kMaxPersistKey), 1u);
  return Configuration::RegisterValidator(kCustomRuleKey, &KeyValueRuleString::ValidateRule) &&
         Configuration::RegisterValidator(kMaxPersistKey, &ValidateMaxPersist) &&
         CreateWebAttributes(kWebPrefix, kHttpRulesEvent) && AttributeMgr::Create(kUrlAttribute);
}

}  // namespace http
}  // namespace zorv
