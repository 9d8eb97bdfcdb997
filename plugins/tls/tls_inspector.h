// Main class of the tls plug-in, one per worker thread: claims TCP
// connections on port 443 and on any port, hands those that start with TLS
// or SSLv2 records to a TlsDpi, and keeps what every TlsDpi of the thread
// reads: the TLS rule store, the port callbacks, the callback lists, the
// session cache and the strictness.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/module_ids.h"
#include "framework/tls/register_tls_event.h"
#include "session_cache.h"
#include "tls_ids.h"
#include "zorv/inspector.h"
#include "zorv/inspector_chain.h"
#include "zorv/interfaces.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/lyx/map.h"

namespace zorv {

namespace tls {

class TlsInspector : public DeclaredPlugin<TlsInspector>, public IRegisterTlsEvent, public ICustomClassify {
 public:
  static constexpr const char* kStrictnessKey = "tls.strictness";
  static constexpr const char* kCustomRuleKey = "customrule.TLS";
  static constexpr int kAttributeCount = 6;
  static const char* const kAttributeNames[kAttributeCount];
  static constexpr const char* kProtocols[] = {"SSL"};
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 443}, {kTransportTcp, 0}};
  static constexpr uint32_t kModule = kModuleTls;
  static constexpr const char* kModuleName = "TLS";
  // The session cache's two events, whose handler is the cache, and the
  // rule store's, whose handler is the store.
  static constexpr SyncEventId kClaimedEvents[] = {kTlsSessionAddEvent, kTlsSessionRemoveEvent, kTlsRulesEvent};

  ~TlsInspector() override;

  // The attributes, the strictness default and validators, and the session
  // cache's events.
  static bool OnInitPlugin();
  // The strictness listener, the session cache and the rule store; false
  // (kErrorNoMemory when out of memory) when they cannot be had.
  bool OnInitThread();
  bool RegisterInterfaces();
  // The attributes, after the port rules.
  void OnBind();
  // The session cache, the listener, the attributes and the interfaces.
  void OnUnbind();

  // The first data of a connection: kMoreData (bytes kept), kNoMatch not
  // TLS, kDone no memory, else the new TlsDpi's answer.
  InspectFn Inspect;

  // IRegisterTlsEvent
  bool AddPortCallback(uint16_t port, const InspectorCallback& callback) override;
  bool AddHostRule(const lyx::string& pattern, const InspectorCallback& callback, Priority priority,
                   SyncEventId sync_event, uint32_t expiry, ExpiryType type) override;
  bool AddRandomRule(const lyx::string& pattern, const InspectorCallback& callback, Priority priority,
                     SyncEventId sync_event, uint32_t expiry, ExpiryType type) override;
  bool AddNotTlsCallback(const InspectorCallback& callback) override;
  bool AddResumeCallback(const InspectorCallback& callback) override;
  void RemovePortCallback(uint16_t port) override;
  bool RemoveHostRule(const lyx::string& pattern, const InspectorCallback& callback) override;
  bool RemoveRandomRule(const lyx::string& pattern, const InspectorCallback& callback) override;
  bool RemoveNotTlsCallback(const InspectorCallback& callback) override;
  bool RemoveResumeCallback(const InspectorCallback& callback) override;
  bool AddClientHelloCallback(const InspectorCallback& callback) override;
  bool RemoveClientHelloCallback(const InspectorCallback& callback) override;
  bool AddCipherRule(uint16_t suite, uint8_t compression, const InspectorCallback& callback, Priority priority,
                     SyncEventId sync_event, uint32_t expiry, ExpiryType type) override;
  bool RemoveCipherRule(uint16_t suite, uint8_t compression, const InspectorCallback& callback) override;
  bool AddAlpnRule(const lyx::string& pattern, const InspectorCallback& callback, Priority priority,
                   SyncEventId sync_event, uint32_t expiry, ExpiryType type) override;
  bool RemoveAlpnRule(const lyx::string& pattern, const InspectorCallback& callback) override;

  // ICustomClassify: "host=PATTERN" (key in lower case) pushes the protocol.
  int AddCustomRule(const char* text, int32_t protocol_id, Inspector*& handle) override;
  int RemoveCustomRule(const char* text, int32_t protocol_id, Inspector* handle) override;

  static bool ValidateStrictness(const char* key, const char* old_value, const char* new_value);

  int32_t ssl_id() const { return protocol_id(); }
  int32_t strictness() const { return strictness_; }
  KeyValueRuleStore* rule_store() const { return rule_store_.get(); }
  SessionCache* session_cache() const { return session_cache_.get(); }
  int32_t attribute(int32_t column) const {
    return column >= 0 && column < kAttributeCount ? attributes_[column] : 0;
  }
  InspectorChain& not_tls_list() { return not_tls_; }
  InspectorChain& resume_list() { return resume_; }
  InspectorChain& client_hello_list() { return client_hello_; }
  // The callback of a server port, or null.
  const InspectorCallback* PortCallback(uint16_t port) const;

 private:
  static void OnStrictness(void* object, const char* key, const char* previous, const char* value);
  static bool AddToList(InspectorChain& list, const InspectorCallback& callback);
  static bool RemoveFromList(InspectorChain& list, const InspectorCallback& callback);

  int32_t strictness_ = 1;
  lyx::intrusive_ptr<KeyValueRuleStore> rule_store_;
  lyx::map<uint16_t, InspectorCallback> port_callbacks_;
  InspectorChain not_tls_;
  InspectorChain resume_;
  InspectorChain client_hello_;
  lyx::intrusive_ptr<SessionCache> session_cache_;
  int32_t attributes_[kAttributeCount] = {0, 0, 0, 0, 0, 0};
  bool listening_ = false;
};

}  // namespace tls
}  // namespace zorv
