// The spotflux plug-in: its web and TLS names, and the servers DNS answers
// teach openvpn's hosted store and the ip plug-in's store.
#include <gtest/gtest.h>

#include <string>

#include "openvpn_inspector.h"
#include "spotflux_inspector.h"
#include "testkit/classifier_rig.h"
#include "testkit/dns_answer.h"
#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "zorv/host_services.h"
#include "zorv/inspector_chain.h"

namespace zorv {
namespace {

const IpAddr kServer(0, 0xCB00710A);  // 203.0.113.10
// openvpn's port rules in the ip store.
constexpr uint64_t kOwnPortRules = 4;

class SpotfluxTest : public ::testing::Test {
 protected:
  SpotfluxTest() {
    static const bool openvpn_ready = openvpn::OpenvpnInspector::InitPlugin();
    EXPECT_TRUE(openvpn_ready);
    EXPECT_TRUE(PluginEntries<openvpn::OpenvpnInspector>::CreateInstance());
    EXPECT_TRUE(PluginEntries<openvpn::OpenvpnInspector>::RegisterInterfaces());
    EXPECT_TRUE(PluginEntries<openvpn::OpenvpnInspector>::BindInstance());
  }
  ~SpotfluxTest() override { PluginEntries<openvpn::OpenvpnInspector>::DestroyInstance(); }

  SpotfluxInspector* own() const { return rig.own(); }
  static IpPortRuleStore* Openvpn() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleOpenvpn, kIfaceIpPortRules); }
  // The priority of the spotflux rule a new connection to the server
  // reaches in `store`, 0 for none (openvpn's own port rules, in the ip
  // store too, are not counted).
  Priority Reached(IpPortRuleStore* store, uint8_t proto, uint16_t port, const IpAddr& server = kServer) const {
    InspectorChain chain;
    IpAddr client(0, 0x0A000001);
    IpAddr s = server;
    store->SetupInspection(client, s, 40000, port, proto, chain);
    for (const PrioritizedCallback& e : chain)
      if (e.callback.object() == static_cast<Inspector*>(own())) return static_cast<Priority>(e.priority);
    return static_cast<Priority>(0);
  }
  bool Reaches(IpPortRuleStore* store, uint8_t proto, uint16_t port, const IpAddr& server = kServer) const {
    return Reached(store, proto, port, server) != 0;
  }
  // The answer's first address posted by `member`, delivered.
  void Answer(InspectFn SpotfluxInspector::*member, std::initializer_list<IpAddr> addresses) {
    testing::DnsAnswer answer;
    for (const IpAddr& a : addresses) answer.addresses.push_back(a);
    PktInfo p;
    Tuple t;
    lyx::intrusive_ptr<Conn> conn;
    EXPECT_EQ((own()->*member)(&answer, p, t, conn), kNoMatch);  // the DNS flow itself is not named
    DeliverPendingEvents();
  }

  testing::EventDelivery delivery;
  testing::PortRuleRig<SpotfluxInspector> rig{&SpotfluxInspector::InitPlugin};
};

TEST_F(SpotfluxTest, ATunnelServerIsLearntOnEveryPortOfBothTransportsInOpenvpnsStore) {
  Answer(&SpotfluxInspector::PostTunnelServer, {kServer, IpAddr(0, 0xCB00710B)});
  EXPECT_EQ(Openvpn()->RuleCount(), 2u);
  EXPECT_TRUE(Reaches(Openvpn(), kTransportUdp, 1194));
  EXPECT_TRUE(Reaches(Openvpn(), kTransportTcp, 443));
  EXPECT_FALSE(Reaches(Openvpn(), kTransportUdp, 1194, IpAddr(0, 0xCB00710B)));  // only the first answer
  EXPECT_FALSE(Reaches(rig.ports.get(), kTransportUdp, kIkePort));
}

TEST_F(SpotfluxTest, AnIpsecServerIsLearntOnTheIkePortsOfTheIpStoreBelowTheDefaultRules) {
  Answer(&SpotfluxInspector::PostIpsecServer, {kServer});
  EXPECT_TRUE(Reaches(rig.ports.get(), kTransportUdp, kIkePort));
  EXPECT_TRUE(Reaches(rig.ports.get(), kTransportUdp, kIkeNatPort));
  EXPECT_FALSE(Reaches(rig.ports.get(), kTransportUdp, 1701));
  EXPECT_FALSE(Reaches(rig.ports.get(), kTransportTcp, kIkePort));
  EXPECT_EQ(Reached(rig.ports.get(), kTransportUdp, kIkeNatPort), kPriorityWeak);
  EXPECT_EQ(Openvpn()->RuleCount(), 0u);
}

TEST_F(SpotfluxTest, AnswersThatNameNoServerTeachNothing) {
  Answer(&SpotfluxInspector::PostTunnelServer, {});
  Answer(&SpotfluxInspector::PostTunnelServer, {IpAddr()});
  Answer(&SpotfluxInspector::PostTunnelServer, {IpAddr(0, 0xE0000001)});
  Answer(&SpotfluxInspector::PostIpsecServer, {IpAddr(0, 0xFFFFFFFF)});
  EXPECT_EQ(Openvpn()->RuleCount(), 0u);
  EXPECT_EQ(rig.ports->RuleCount(), kOwnPortRules);
  // And a parent that is no DNS hand-off.
  PktInfo p;
  Tuple t;
  lyx::intrusive_ptr<Conn> conn;
  EXPECT_EQ(own()->PostTunnelServer(nullptr, p, t, conn), kNoMatch);
}

TEST(SpotfluxNames, TheServicesNamesPushSpotfluxEachTime) {
  testing::ClassifierRig<SpotfluxInspector> rig;
  EXPECT_EQ(rig.NamedByHost("spotflux.com"), "HTTP SPOTFLUX");
  EXPECT_EQ(rig.NamedByHost("www.spotflux.com"), "HTTP SPOTFLUX");
  EXPECT_EQ(rig.NamedByHost("spotflux.com.example.org"), "HTTP");
  EXPECT_EQ(rig.NamedByServerName("api.spotflux.com"), "SSL SPOTFLUX");
  EXPECT_EQ(rig.NamedByHost("spotflux.com", "SPOTFLUX"), "SPOTFLUX SPOTFLUX");
}

}  // namespace
}  // namespace zorv
