// The epmap plug-in on the test thread: its instance created, published and
// bound against an IP and port rule store of the test's own, events
// delivered, and connections (Wire) whose chain that store builds.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "testkit/web_test_support.h"
#include "zorv/host_services.h"
#include "epmap_inspector.h"
#include "rpc_wire.h"
#include "stack_names.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/protocol.h"
#include "framework/sync_serializers.h"
#include "framework/module_ids.h"

namespace zorv::testing {

class EpmapTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(EpmapInspector::InitPlugin());
    for (const char* name : {"ETH", "IP", "TCP", "ACTIVDIR", "SAMR"}) ASSERT_TRUE(RegisterProtocol(name));
  }
  void SetUp() override {
    StartEventDelivery();
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, ports.get()));
    ASSERT_TRUE(PluginEntries<EpmapInspector>::CreateInstance());
    ASSERT_TRUE(PluginEntries<EpmapInspector>::RegisterInterfaces());
    ASSERT_TRUE(PluginEntries<EpmapInspector>::BindInstance());
    epmap = ThreadInstance<EpmapInspector>();
    ASSERT_NE(epmap, nullptr);
  }
  void TearDown() override {
    DeliverPendingEvents();
    PluginEntries<EpmapInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, ports.get());
    StopEventDelivery();
  }

  // A TCP connection from 10.1.0.5:49200 to 10.1.0.1:port holding ETH IP TCP.
  static lyx::intrusive_ptr<Wire> Tcp(uint16_t port = 135, bool follow = true) {
    lyx::intrusive_ptr<Wire> w(new (kLocalPool) Wire(nullptr));
    w->tuple.src = IpAddr(0, 0x0A010005);
    w->tuple.dst = IpAddr(0, 0x0A010001);
    w->tuple.sport = 49200;
    w->tuple.dport = port;
    w->tuple.proto = 6;
    for (const char* name : {"ETH", "IP", "TCP"}) w->app_stack.Push(GetProtocolId(name), true);
    w->parent_id = GetProtocolId("TCP");
    if (!follow) w->flags &= ~uint32_t{ConnFlags::Follow};
    return w;
  }

  // Whether a learnt rule for address:port is in the store (it is removed).
  bool TakeLearnt(uint32_t address, uint16_t port) {
    IpAddr a(0, address);
    IpAddr b(0, address);
    InspectorCallback cb = InspectorCallback::Bind<&EpmapInspector::InspectBind>(epmap);
    uint8_t proto = 6;
    return ports->RemoveRule(proto, cb, port, port, a, b);
  }

  static std::string Names(const AppStack& s) { return ProtocolNames(s); }
  static std::string CurrentName(const AppStack& s) {
    const char* n = GetProtocolName(s.Current());
    return n ? n : "?";
  }

  lyx::intrusive_ptr<IpPortRuleStore> ports{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
  EpmapInspector* epmap = nullptr;
};

}  // namespace zorv::testing
