// Test support for the plug-ins that name services by rule tables alone:
// the plug-in T created and bound on the test thread against an HTTP
// header store and a recording TLS name registry of the test's own, and
// the names a header value or a TLS server-name rule gives a fresh
// connection.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stack_names.h"
#include "testkit/recording_tls_names.h"
#include "testkit/web_test_support.h"
#include "zorv/broker.h"
#include "zorv/inspector_chain.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/parent_dpi.h"
#include "framework/module_ids.h"
#include "framework/plugin.h"

namespace zorv::testing {

template <typename T>
class ServiceTableRig {
 public:
  explicit ServiceTableRig(bool (*init_plugin)()) {
    static const bool initialised = init_plugin();
    EXPECT_TRUE(initialised);
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get()));
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&tls_)));
    EXPECT_TRUE(PluginEntries<T>::CreateInstance());
    EXPECT_TRUE(PluginEntries<T>::BindInstance());
  }
  ~ServiceTableRig() {
    PluginEntries<T>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&tls_));
    InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get());
  }
  ServiceTableRig(const ServiceTableRig&) = delete;
  ServiceTableRig& operator=(const ServiceTableRig&) = delete;

  T* own() const { return ThreadInstance<T>(); }
  KeyValueRuleStore& http() { return *http_; }
  RecordingTlsNames& tls() { return tls_; }

  // The protocol names that the HTTP rules reached by one header value
  // leave on a fresh connection ("" when none pushes anything).
  std::string Named(const char* key, const std::string& value) {
    InspectorChain chain;
    http_->SetupRule(key, value.data(), value.size(), chain);
    return Run(chain);
  }
  // The same for the TLS rule recorded under `pattern`; "" when there is
  // none.
  std::string TlsNamed(const std::string& pattern) {
    InspectorChain chain;
    for (const RecordingTlsNames::Rule& r : tls_.rules)
      if (r.pattern == pattern) chain.InsertByPriority(PrioritizedCallback(r.callback, r.priority), &KeyValueRuleStore::Rank);
    return Run(chain);
  }
  // The names left after the rules of the header value ran on a
  // connection whose list already ends with `top`.
  std::string NamedOnTopOf(const char* top, const char* key, const std::string& value) {
    InspectorChain chain;
    http_->SetupRule(key, value.data(), value.size(), chain);
    return Run(chain, top);
  }

 private:
  std::string Run(InspectorChain& chain, const char* top = nullptr) {
    lyx::intrusive_ptr<Wire> w(new (kLocalPool) Wire(nullptr));
    if (top) w->app_stack.Push(GetProtocolId(top), true);
    lyx::intrusive_ptr<Conn> conn(w.get());
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    ParentDpi::Handoff(w.get(), chain, packet, tuple, conn);
    return ProtocolNames(w->app_stack);
  }

  lyx::intrusive_ptr<KeyValueRuleStore> http_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  RecordingTlsNames tls_;
};

// One header value and the names its HTTP rules leave ("" for none).
struct HeaderCase {
  const char* key;
  const char* value;
  const char* names;
};

template <typename T>
void ExpectHeaderNames(ServiceTableRig<T>& rig, const std::vector<HeaderCase>& cases) {
  for (const HeaderCase& c : cases) EXPECT_EQ(rig.Named(c.key, c.value), c.names) << c.key << ": " << c.value;
}

}  // namespace zorv::testing
