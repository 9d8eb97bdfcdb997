#include "tls_inspector.h"

#include "record.h"
#include "tls_dpi.h"
#include "zorv/app_pusher.h"
#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/configuration.h"
#include "framework/log.h"
#include "zorv/memtag_guard.h"
#include "framework/rule_helpers.h"
#include "zorv/rule_string.h"
#include "zorv/runtime.h"
#include "framework/web/web_inspector.h"
#include "tls_ids.h"
#include "framework/module_ids.h"

namespace zorv {
namespace tls {

namespace {

constexpr uint32_t kListScanLimit = 255;

bool HostRuleText(const char* text, KeyValueRuleString& rule) {
  return rule.Parse(text) && murb_strcmp(rule.key.c_str(), "host") == 0;
}

}  // namespace

const char* const TlsInspector::kAttributeNames[kAttributeCount] = {
    "tls.hostname", "tls.server_name", "tls.cert.common_name", "tls.cert.org_name", "tls.cert.org_unit", "tls.host"};

bool TlsInspector::OnInitPlugin() {
  for (const char* name : kAttributeNames)
    if (!AttributeMgr::Create(name)) return false;
  Configuration::SetItem(lyx::string(kStrictnessKey), 1u);
  return SessionCache::InitPlugin() && Configuration::RegisterValidator(kStrictnessKey, &ValidateStrictness) &&
         Configuration::RegisterValidator(kCustomRuleKey, &KeyValueRuleString::ValidateRule);
}

TlsInspector::~TlsInspector() {
  if (rule_store_) ClearSyncHandler(kTlsRulesEvent, rule_store_.get());
  rule_store_.reset();
  port_callbacks_.clear();
}

bool TlsInspector::ValidateStrictness(const char* key, const char*, const char* value) {
  if (!key || murb_strcmp(key, kStrictnessKey) != 0 || !value) return false;
  const int v = murb_atoi(value);
  return v >= 1 && v <= 5;
}

void TlsInspector::OnStrictness(void* object, const char* key, const char*, const char* value) {
  if (!object || !key || murb_strcmp(key, kStrictnessKey) != 0 || !value) return;
  static_cast<TlsInspector*>(object)->strictness_ = murb_atoi(value);
}

bool TlsInspector::OnInitThread() {
  listening_ = Configuration::AddListener(kStrictnessKey, lyx::intrusive_ptr<TlsInspector>(this), &OnStrictness);
  strictness_ = murb_atoi(Configuration::GetItem(kStrictnessKey).c_str());
  session_cache_ = new (kLocalPool) SessionCache();
  if (!session_cache_) {
    ThrowError(kErrorNoMemory);
    return false;
  }
  const bool store = InitHostedKeyValueStore(kTlsRulesEvent, rule_store_);
  return session_cache_->InitThread() && store;
}

bool TlsInspector::RegisterInterfaces() {
  InterfaceBroker::RegisterInterface(kModuleTls, kIfaceCustomClassify, static_cast<ICustomClassify*>(this));
  InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsInspector, static_cast<Inspector*>(this));
  InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsRules, static_cast<IRegisterTlsEvent*>(this));
  return true;
}

void TlsInspector::OnBind() {
  if (!PublishedIpPortRules())
    ZORV_LOG_WARNING(ZORV_PLACE("tls::TlsInspector::Initialize"), "Unable to get IpPortRulestore");
  for (int i = 0; i < kAttributeCount; ++i) AttributeMgr::Register(kAttributeNames[i], &attributes_[i]);
}

void TlsInspector::OnUnbind() {
  if (session_cache_) session_cache_->ExitThread();
  if (listening_) {
    Configuration::RemoveListener(kStrictnessKey, lyx::intrusive_ptr<TlsInspector>(this), &OnStrictness);
    listening_ = false;
  }
  for (int i = 0; i < kAttributeCount; ++i) {
    AttributeMgr::Unregister(kAttributeNames[i]);
    attributes_[i] = 0;
  }
  InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceCustomClassify, static_cast<ICustomClassify*>(this));
  InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsInspector, static_cast<Inspector*>(this));
  InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsRules, static_cast<IRegisterTlsEvent*>(this));
}

uint32_t TlsInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  MemTagGuard tag(MemTagGuard::kSubTag, 8);
  if (!conn) return kNoMatch;
  const uint8_t d = conn->GetDirection() & 1;
  FlowBuffer& b = conn->buffers[d];
  const uint32_t r = DetectRecordLayer(b, b.read_position);
  if (r == kDetectMore) {
    b.Sync();
    return kMoreData;
  }
  if (r != kDetectSslv2 && r != kDetectTls) {
    conn->app_stack.ResetCurrent(ssl_id());
    return kNoMatch;
  }
  TlsDpi* dpi = new (kLocalPool) TlsDpi(this);
  lyx::intrusive_ptr<TlsDpi> hold(dpi);
  if (!dpi || !dpi->CreateRecords(r == kDetectTls ? 1 : 0)) {
    ThrowError(kErrorNoMemory);
    return kDone;
  }
  if (parent) parent->RegisterCallback(conn, d ^ 1, static_cast<Inspector*>(dpi), Data);
  return dpi->Inspect(parent, packet, tuple, conn);
}

// ---- IRegisterTlsEvent ----

const InspectorCallback* TlsInspector::PortCallback(uint16_t port) const {
  auto* n = port_callbacks_.find(port);
  return n ? &n->value.second : nullptr;
}

bool TlsInspector::AddPortCallback(uint16_t port, const InspectorCallback& callback) {
  if (port_callbacks_.find(port)) return false;
  return port_callbacks_.insert(port, callback) != nullptr;
}

void TlsInspector::RemovePortCallback(uint16_t port) {
  if (auto* n = port_callbacks_.find(port)) port_callbacks_.erase(n);
}

bool TlsInspector::AddToList(InspectorChain& list, const InspectorCallback& callback) {
  if (!list.push_front(PrioritizedCallback(callback, 0))) return false;
  auto it = list.begin();
  ++it;
  for (uint32_t seen = 1; it != list.end() && seen < kListScanLimit; ++seen) {
    if (it->callback == callback)
      it = list.erase(it);
    else
      ++it;
  }
  return true;
}

bool TlsInspector::RemoveFromList(InspectorChain& list, const InspectorCallback& callback) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->callback == callback) {
      list.erase(it);
      return true;
    }
  }
  return false;
}

bool TlsInspector::AddHostRule(const lyx::string& pattern, const InspectorCallback& callback, Priority priority,
                               SyncEventId sync_event, uint32_t expiry, ExpiryType type) {
  return rule_store_ && rule_store_->AddRule("Host", pattern, callback, priority, sync_event, expiry, type);
}
bool TlsInspector::AddRandomRule(const lyx::string& pattern, const InspectorCallback& callback, Priority priority,
                                 SyncEventId sync_event, uint32_t expiry, ExpiryType type) {
  return rule_store_ && rule_store_->AddRule("Random", pattern, callback, priority, sync_event, expiry, type);
}
bool TlsInspector::AddAlpnRule(const lyx::string& pattern, const InspectorCallback& callback, Priority priority,
                               SyncEventId sync_event, uint32_t expiry, ExpiryType type) {
  return rule_store_ && rule_store_->AddRule("ALPN", pattern, callback, priority, sync_event, expiry, type);
}
bool TlsInspector::AddCipherRule(uint16_t suite, uint8_t compression, const InspectorCallback& callback,
                                 Priority priority, SyncEventId sync_event, uint32_t expiry, ExpiryType type) {
  char key[7];
  CipherRuleKey(suite, compression, key);
  return rule_store_ &&
         rule_store_->AddRule("CipherAndCompression", key, callback, priority, sync_event, expiry, type);
}
bool TlsInspector::RemoveHostRule(const lyx::string& pattern, const InspectorCallback& callback) {
  return rule_store_ && rule_store_->RemoveRule("Host", pattern, callback);
}
bool TlsInspector::RemoveRandomRule(const lyx::string& pattern, const InspectorCallback& callback) {
  return rule_store_ && rule_store_->RemoveRule("Random", pattern, callback);
}
bool TlsInspector::RemoveAlpnRule(const lyx::string& pattern, const InspectorCallback& callback) {
  return rule_store_ && rule_store_->RemoveRule("ALPN", pattern, callback);
}
bool TlsInspector::RemoveCipherRule(uint16_t suite, uint8_t compression, const InspectorCallback& callback) {
  char key[7];
  CipherRuleKey(suite, compression, key);
  return rule_store_ && rule_store_->RemoveRule("CipherAndCompression", key, callback);
}
bool TlsInspector::AddNotTlsCallback(const InspectorCallback& callback) { return AddToList(not_tls_, callback); }
bool TlsInspector::AddResumeCallback(const InspectorCallback& callback) { return AddToList(resume_, callback); }
bool TlsInspector::AddClientHelloCallback(const InspectorCallback& callback) {
  return AddToList(client_hello_, callback);
}
bool TlsInspector::RemoveNotTlsCallback(const InspectorCallback& callback) {
  return RemoveFromList(not_tls_, callback);
}
bool TlsInspector::RemoveResumeCallback(const InspectorCallback& callback) {
  return RemoveFromList(resume_, callback);
}
bool TlsInspector::RemoveClientHelloCallback(const InspectorCallback& callback) {
  return RemoveFromList(client_hello_, callback);
}

// ---- ICustomClassify ----

int TlsInspector::AddCustomRule(const char* text, int32_t protocol_id, Inspector*& handle) {
  KeyValueRuleString rule;
  if (!HostRuleText(text, rule)) return kInvalid;
  AppPusher* pusher = new (kLocalPool) AppPusher(protocol_id);
  if (!pusher) {
    ThrowError(kErrorNoMemory);
    return kNotStored;
  }
  lyx::intrusive_ptr<AppPusher> hold(pusher);
  if (!AddHostRule(rule.value, InspectorCallback(pusher), kPriorityCustom, SyncEventId::None, 0, kExpiryFixed))
    return kNotStored;
  handle = pusher;
  return kOk;
}

int TlsInspector::RemoveCustomRule(const char* text, int32_t protocol_id, Inspector* handle) {
  (void)protocol_id;
  KeyValueRuleString rule;
  if (!HostRuleText(text, rule)) return kInvalid;
  RemoveHostRule(rule.value, InspectorCallback(handle));
  return kOk;
}

}  // namespace tls
}  // namespace zorv
