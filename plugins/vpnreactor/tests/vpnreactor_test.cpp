// The vpnreactor plug-in: servers learnt from DNS answers become any-port
// TCP and UDP rules and GRE registrations on every thread.
#include <gtest/gtest.h>

#include <cstring>

#include "testkit/dns_answer.h"
#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "testkit/recording_gre_hosts.h"
#include "vpnreactor_inspector.h"
#include "zorv/inspector_chain.h"

namespace zorv {
namespace {

const IpAddr kFirst(0, 0xCB00710A);   // 203.0.113.10
const IpAddr kSecond(0, 0xCB00710B);  // 203.0.113.11
const IpAddr kThird(0, 0xCB00710C);   // 203.0.113.12

class VpnreactorTest : public ::testing::Test {
 protected:
  VpnreactorInspector* own() const { return rig.own(); }
  Priority Reached(const IpAddr& server, uint8_t proto, uint16_t port) const {
    InspectorChain chain;
    IpAddr client(0, 0x0A000001);
    IpAddr s = server;
    rig.ports->SetupInspection(client, s, 40000, port, proto, chain);
    for (const PrioritizedCallback& e : chain)
      if (e.callback.object() == static_cast<Inspector*>(own())) return static_cast<Priority>(e.priority);
    return static_cast<Priority>(0);
  }
  void Answer(std::initializer_list<IpAddr> addresses) {
    testing::DnsAnswer answer;
    for (const IpAddr& a : addresses) answer.addresses.push_back(a);
    PktInfo p;
    Tuple t;
    lyx::intrusive_ptr<Conn> conn;
    EXPECT_EQ(own()->OnDnsAnswer(&answer, p, t, conn), kNoMatch);
    DeliverPendingEvents();
  }

  testing::EventDelivery delivery;
  testing::PublishedGreHosts gre;
  testing::PortRuleRig<VpnreactorInspector> rig{&VpnreactorInspector::InitPlugin};
};

TEST_F(VpnreactorTest, EveryAddressOfAnAnswerIsLearntOnBothTransportsAndForGre) {
  Answer({kFirst, kSecond, kThird});
  EXPECT_EQ(rig.ports->RuleCount(), 6u);
  for (const IpAddr& a : {kFirst, kSecond, kThird}) {
    EXPECT_EQ(Reached(a, kTransportTcp, 1723), kPriorityWeak);
    EXPECT_EQ(Reached(a, kTransportUdp, 1701), kPriorityWeak);
  }
  EXPECT_EQ(gre.gre.Addresses(), (std::vector<IpAddr>{kFirst, kSecond, kThird}));
}

TEST_F(VpnreactorTest, AddressesThatNameNoSingleServerAreSkipped) {
  Answer({});
  Answer({IpAddr(), IpAddr(0, 0xE0000001), IpAddr(0, 0xFFFFFFFF)});
  EXPECT_EQ(rig.ports->RuleCount(), 0u);
  EXPECT_TRUE(gre.gre.hosts.empty());
  Answer({IpAddr(), kSecond});
  EXPECT_EQ(gre.gre.Addresses(), std::vector<IpAddr>{kSecond});
  // Less than one whole address is none.
  own()->OnServerEvent(&kFirst, 15);
  EXPECT_EQ(gre.gre.hosts.size(), 1u);
}

TEST_F(VpnreactorTest, EveryAddressOfALongAnswerIsLearnt) {
  // 33, 40 and 1,000 addresses (a long answer over TCP), a group among
  // them: every other one is learnt, the last one too.
  uint64_t learnt = 0;
  for (uint32_t n : {33u, 40u, 1000u}) {
    testing::DnsAnswer answer;
    for (uint32_t i = 0; i < n; ++i) answer.addresses.push_back(IpAddr(0, 0xCB000000 + (n << 12) + i));
    answer.addresses.insert(answer.addresses.begin() + 3, IpAddr(0, 0xE0000001));
    PktInfo p;
    Tuple t;
    lyx::intrusive_ptr<Conn> conn;
    EXPECT_EQ(own()->OnDnsAnswer(&answer, p, t, conn), kNoMatch);
    DeliverPendingEvents();
    learnt += n;
    EXPECT_EQ(rig.ports->RuleCount(), 2 * learnt) << n;
    EXPECT_EQ(gre.gre.hosts.size(), learnt) << n;
    const IpAddr last(0, 0xCB000000 + (n << 12) + n - 1);
    EXPECT_EQ(Reached(last, kTransportTcp, 1723), kPriorityWeak) << n;
  }
}

TEST_F(VpnreactorTest, TheWholeAddressesOfAPayloadAreLearnt) {
  // From another poster: the whole address before a remainder.
  uint8_t ragged[20] = {};
  memcpy(ragged, &kFirst, sizeof kFirst);
  own()->OnServerEvent(ragged, sizeof ragged);
  EXPECT_EQ(rig.ports->RuleCount(), 2u);
  EXPECT_EQ(gre.gre.Addresses(), std::vector<IpAddr>{kFirst});
}

}  // namespace
}  // namespace zorv
