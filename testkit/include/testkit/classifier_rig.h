// Test support for the plug-ins that name connections by rules alone: the
// plug-in T bound on the test thread against an HTTP header store and a
// recording TLS name store of the test's own, and what a request's Host,
// or a TLS server name, reaches through them.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "stack_names.h"
#include "testkit/recording_tls_names.h"
#include "framework/plugin.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/inspector_chain.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/parent_dpi.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv::testing {

// A request header and the list it leaves (ClassifierRig::ExpectHeaders).
struct HeaderCase {
  const char* key;
  const char* value;
  const char* stack;
};

template <typename T>
class ClassifierRig {
 public:
  // Publishes the stores asked for, then creates and binds T.
  explicit ClassifierRig(bool with_http = true, bool with_tls = true) {
    static const bool ready = T::InitPlugin() && RegisterProtocol("HTTP") && RegisterProtocol("SSL");
    EXPECT_TRUE(ready);
    if (with_http) http_published_ = InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, http.get());
    if (with_tls) tls_published_ = InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsRules, &tls);
    EXPECT_TRUE(PluginEntries<T>::CreateInstance());
    EXPECT_TRUE(PluginEntries<T>::BindInstance());
  }
  ~ClassifierRig() {
    Destroy();
    if (http_published_) InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http.get());
    if (tls_published_) InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsRules, &tls);
  }
  void Destroy() {
    if (!destroyed_) PluginEntries<T>::DestroyInstance();
    destroyed_ = true;
  }

  // The list of a connection that held `below` after the HTTP rules that
  // a request with this Host reaches ran on it.
  std::string NamedByHost(const std::string& host, const char* below = "HTTP") {
    return NamedByHeader("Host", host, below);
  }
  // The same for any header of a request (or the URI under the method's
  // name), with `parent` (a fake web parser, or none) as the rules' parent.
  std::string NamedByHeader(const char* key, const std::string& value, const char* below = "HTTP",
                            ParentDpi* parent = nullptr) {
    InspectorChain chain;
    http->SetupRule(key, value.data(), value.size(), chain);
    return Run(chain, below, parent);
  }
  // Each case's header on a connection that held "HTTP", without a parent.
  void ExpectHeaders(std::initializer_list<HeaderCase> cases) {
    for (const HeaderCase& c : cases) EXPECT_EQ(NamedByHeader(c.key, c.value), c.stack) << c.key << ": " << c.value;
  }
  // The same for a TLS server name and the recorded TLS name rules.
  // `parent` (a fake TLS connection, or none) is the rules' parent.
  std::string NamedByServerName(const std::string& name, ParentDpi* parent = nullptr) {
    // The recorded rules in a store of their own, ranked as the TLS
    // plug-in's store ranks them.
    lyx::intrusive_ptr<KeyValueRuleStore> names(new (kLocalPool) KeyValueRuleStore(SyncEventId::None));
    for (const RecordingTlsNames::Rule& r : tls.rules)
      names->AddRule("Host", r.pattern.c_str(), r.callback, r.priority, SyncEventId::None, 0, kExpiryFixed);
    InspectorChain chain;
    names->SetupRule("Host", name.data(), name.size(), chain);
    return Run(chain, "SSL", parent);
  }

  lyx::intrusive_ptr<KeyValueRuleStore> http{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  RecordingTlsNames tls;

 private:
  std::string Run(InspectorChain& chain, const char* below, ParentDpi* parent = nullptr) {
    lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
    conn->app_stack.Push(GetProtocolId(below), true);
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    ParentDpi::Handoff(parent, chain, packet, tuple, conn);
    return ProtocolNames(conn->app_stack);
  }

  bool http_published_ = false;
  bool tls_published_ = false;
  bool destroyed_ = false;
};

}  // namespace zorv::testing
