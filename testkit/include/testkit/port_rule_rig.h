// Test support for plug-ins that attach through the IP and port rule
// store: the plug-in T created, published and bound on the test thread
// against a store of the test's own, and flows whose chain that store
// builds.
#pragma once

#include <gtest/gtest.h>

#include "testkit/web_test_support.h"
#include "zorv/broker.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/plugin.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv::testing {

// A flow from 10.0.0.1:40000 to 192.0.2.1 on `port` whose list holds IP
// and the transport, the parent's name; its chain is `first` alone, or
// without it the one the IP and port rule store builds.
inline lyx::intrusive_ptr<Wire> FlowTo(uint8_t proto, uint16_t port, uint16_t client_port = 40000,
                                       Inspector* first = nullptr) {
  static const bool names = RegisterProtocol("IP") && RegisterProtocol("TCP") && RegisterProtocol("UDP");
  EXPECT_TRUE(names);
  lyx::intrusive_ptr<Wire> w(new (kLocalPool) Wire(first));
  w->tuple.src = IpAddr(0, 0x0A000001);
  w->tuple.dst = IpAddr(0, 0xC0000201);
  w->tuple.sport = client_port;
  w->tuple.dport = port;
  w->tuple.proto = proto;
  const char* transport = proto == 6 ? "TCP" : "UDP";
  w->app_stack.Push(GetProtocolId("IP"), true);
  w->parent_id = GetProtocolId(transport);
  w->app_stack.Push(w->parent_id, true);
  return w;
}

// An IP and port rule store of the test's own, published while it lives:
// declared before a rig of another kind (ClassifierRig), it receives the
// port rules of the plug-in that rig binds.
struct PublishedPortStore {
  PublishedPortStore() { EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, ports.get())); }
  ~PublishedPortStore() { InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, ports.get()); }
  lyx::intrusive_ptr<IpPortRuleStore> ports{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
};

template <typename T>
class PortRuleRig {
 public:
  explicit PortRuleRig(bool (*init_plugin)()) {
    static const bool ready = init_plugin();
    EXPECT_TRUE(ready);
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, ports.get()));
    EXPECT_TRUE(PluginEntries<T>::CreateInstance());
    EXPECT_TRUE(PluginEntries<T>::RegisterInterfaces());
    EXPECT_TRUE(PluginEntries<T>::BindInstance());
  }
  ~PortRuleRig() {
    PluginEntries<T>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, ports.get());
  }

  T* own() const { return ThreadInstance<T>(); }

  lyx::intrusive_ptr<IpPortRuleStore> ports{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
};

// Binds a fresh instance of T against a store of its own, lets that store
// end first (unpublished and released, as when the ip plug-in's thread
// instance goes before T's) and then tears T down: T must not reach the
// freed store.  `published` is the rig's store, published again after.
template <typename T>
void ExpectTeardownAfterTheStoreEnded(IpPortRuleStore* published, uint64_t rules) {
  PluginEntries<T>::DestroyInstance();
  InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, published);
  lyx::intrusive_ptr<IpPortRuleStore> own(new (kLocalPool) IpPortRuleStore(SyncEventId::None));
  ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, own.get()));
  ASSERT_TRUE(PluginEntries<T>::CreateInstance());
  ASSERT_TRUE(PluginEntries<T>::RegisterInterfaces());
  ASSERT_TRUE(PluginEntries<T>::BindInstance());
  EXPECT_EQ(own->RuleCount(), rules);
  InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, own.get());
  own.reset();
  PluginEntries<T>::DestroyInstance();
  EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, published));
}

}  // namespace zorv::testing
