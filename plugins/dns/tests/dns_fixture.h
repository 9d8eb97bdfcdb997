// The dns plug-in on the test thread: its instance created, published and
// bound against an IP and port rule store of the test's own; flows whose
// chain that store builds.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "testkit/web_test_support.h"
#include "dns_inspector.h"
#include "pktbuild/dns_wire.h"
#include "stack_names.h"
#include "zorv/broker.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv::testing {

class DnsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(DnsInspector::InitPlugin());
    for (const char* name : {"ETH", "IP", "UDP", "TCP"}) ASSERT_TRUE(RegisterProtocol(name));
  }
  void SetUp() override {
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, ports.get()));
    ASSERT_TRUE(PluginEntries<DnsInspector>::CreateInstance());
    ASSERT_TRUE(PluginEntries<DnsInspector>::RegisterInterfaces());
    ASSERT_TRUE(PluginEntries<DnsInspector>::BindInstance());
    dns = ThreadInstance<DnsInspector>();
    ASSERT_NE(dns, nullptr);
  }
  void TearDown() override {
    for (const std::string& name : subscribed) UnsubscribeAttribute(name.c_str());
    PluginEntries<DnsInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, ports.get());
  }

  // A flow from 10.0.0.1:40000 to the server, holding ETH IP and the
  // transport; attributes wanted when `metadata`.
  static lyx::intrusive_ptr<Wire> Flow(uint8_t proto, uint16_t port, bool metadata = false,
                                       IpAddr server = IpAddr(0, 0xC0000235)) {
    lyx::intrusive_ptr<Wire> w(new (kLocalPool) Wire(nullptr));
    w->tuple.src = IpAddr(0, 0x0A000001);
    w->tuple.dst = server;
    w->tuple.sport = 40000;
    w->tuple.dport = port;
    w->tuple.proto = proto;
    const char* transport = proto == kTransportTcp ? "TCP" : "UDP";
    for (const char* name : {"ETH", "IP", transport}) w->app_stack.Push(GetProtocolId(name), true);
    w->parent_id = GetProtocolId(transport);
    if (metadata) w->flags |= ConnFlags::Metadata;
    return w;
  }
  static lyx::intrusive_ptr<Wire> Udp(bool metadata = false) { return Flow(kTransportUdp, 53, metadata); }
  static lyx::intrusive_ptr<Wire> Tcp(bool metadata = false) { return Flow(kTransportTcp, 53, metadata); }

  // Subscribes the names; the instance registers its names (and publishes
  // its store) again.
  void Subscribe(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      ASSERT_TRUE(SubscribeAttribute(name));
      subscribed.push_back(name);
    }
    dns->ExitThread();
    dns->RegisterInterfaces();
    dns->Initialize();
  }

  static std::string Names(const AppStack& s) { return ProtocolNames(s); }

  lyx::intrusive_ptr<IpPortRuleStore> ports{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
  DnsInspector* dns = nullptr;
  std::vector<std::string> subscribed;
};

}  // namespace zorv::testing
