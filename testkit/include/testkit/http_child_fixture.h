// Shared by the tests of the plug-ins that classify through the HTTP
// parser: the http plug-in and the plug-in under test bound on the test
// thread against an IP and port rule store of the test's own; connections
// fed text pieces through the chain that store builds.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "testkit/web_test_support.h"
#include "http_inspector.h"
#include "zorv/broker.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv::testing {

template <typename Plugin, bool (*InitPlugin)()>
class HttpChildTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(http::HttpInspector::InitPlugin());
    ASSERT_TRUE(InitPlugin());
  }
  void SetUp() override {
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, ports.get()));
    ASSERT_TRUE(PluginEntries<http::HttpInspector>::CreateInstance());
    ASSERT_TRUE(PluginEntries<http::HttpInspector>::RegisterInterfaces());
    ASSERT_TRUE(PluginEntries<http::HttpInspector>::BindInstance());
    ASSERT_TRUE(PluginEntries<Plugin>::CreateInstance());
    ASSERT_TRUE(PluginEntries<Plugin>::BindInstance());
    plugin = ThreadInstance<Plugin>();
    ASSERT_NE(plugin, nullptr);
    http_id = GetProtocolId("HTTP");
  }
  void TearDown() override {
    for (const char* name : subscribed) UnsubscribeAttribute(name);
    PluginEntries<Plugin>::DestroyInstance();
    PluginEntries<http::HttpInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, ports.get());
  }

  // A connection whose chain is `first` alone, or the one the IP and port
  // rule store builds.
  static lyx::intrusive_ptr<Wire> Connect(uint8_t proto, uint16_t sport, uint16_t dport, Inspector* first = nullptr) {
    lyx::intrusive_ptr<Wire> w(new (kLocalPool) Wire(first));
    w->tuple.src = IpAddr(0, 0x0A000001);
    w->tuple.dst = IpAddr(0, 0xC0000201);
    w->tuple.sport = sport;
    w->tuple.dport = dport;
    w->tuple.proto = proto;
    return w;
  }
  static lyx::intrusive_ptr<Wire> Connect(uint16_t dport = 80) { return Connect(6, 40000, dport); }

  // Subscribes the names; the plug-in's instance registers them again.
  void Subscribe(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      ASSERT_TRUE(SubscribeAttribute(name));
      subscribed.push_back(name);
    }
    plugin->ExitThread();
    plugin->Initialize();
  }
  static std::vector<int32_t> Stack(Wire& w) {
    std::vector<int32_t> ids;
    for (int32_t id : w.app_stack) ids.push_back(id);
    return ids;
  }

  lyx::intrusive_ptr<IpPortRuleStore> ports{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
  Plugin* plugin = nullptr;
  int32_t http_id = 0;
  std::vector<const char*> subscribed;
};

}  // namespace zorv::testing
