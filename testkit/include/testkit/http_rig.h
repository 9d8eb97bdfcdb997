// Test support for the plug-ins that classify through the HTTP header
// rules: the real http plug-in and one rule owner T bound on the test
// thread against an IP and port rule store of the test's own, connections
// that carry "TCP" below what they learn, and a stand-in web parent whose
// answers a test sets (windows cut short or past the buffered bytes).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/fake_web_parent.h"
#include "testkit/web_test_support.h"
#include "http_inspector.h"
#include "stack_names.h"
#include "zorv/broker.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv::testing {

// http and T, created, published and bound in the engine's order (http's
// name sorts first), torn down in the same order.
template <typename T>
class HttpRig {
 public:
  HttpRig(bool (*init_plugin)()) {
    static const bool http_ready = http::HttpInspector::InitPlugin() && RegisterProtocol("TCP");
    EXPECT_TRUE(http_ready);
    static const bool own_ready = init_plugin();
    EXPECT_TRUE(own_ready);
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, ports.get()));
    EXPECT_TRUE(PluginEntries<http::HttpInspector>::CreateInstance());
    EXPECT_TRUE(PluginEntries<T>::CreateInstance());
    EXPECT_TRUE(PluginEntries<http::HttpInspector>::RegisterInterfaces());
    EXPECT_TRUE(PluginEntries<T>::RegisterInterfaces());
    EXPECT_TRUE(PluginEntries<http::HttpInspector>::BindInstance());
    EXPECT_TRUE(PluginEntries<T>::BindInstance());
  }
  ~HttpRig() {
    PluginEntries<http::HttpInspector>::DestroyInstance();
    PluginEntries<T>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, ports.get());
  }

  T* own() const { return ThreadInstance<T>(); }
  KeyValueRuleStore* HeaderRules() const {
    return InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  }

  // A TCP connection to port 80 whose list holds TCP, the parent's name.
  static lyx::intrusive_ptr<Wire> Connect() {
    lyx::intrusive_ptr<Wire> w(new (kLocalPool) Wire(nullptr));
    w->tuple.src = IpAddr(0, 0x0A000001);
    w->tuple.dst = IpAddr(0, 0xC0000201);
    w->tuple.sport = 40000;
    w->tuple.dport = 80;
    w->tuple.proto = 6;
    w->parent_id = GetProtocolId("TCP");
    w->app_stack.Push(w->parent_id, true);
    return w;
  }

  lyx::intrusive_ptr<IpPortRuleStore> ports{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
};

}  // namespace zorv::testing
