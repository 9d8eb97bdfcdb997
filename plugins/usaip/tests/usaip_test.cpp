// The usaip plug-in: the first server of a DNS answer becomes a GRE host
// registration on every thread, and no IP and port rule.
#include <gtest/gtest.h>

#include <cstring>

#include "testkit/dns_answer.h"
#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "testkit/recording_gre_hosts.h"
#include "usaip_inspector.h"

namespace zorv {
namespace {

const IpAddr kFirst(0, 0xCB00710A);
const IpAddr kSecond(0, 0xCB00710B);

class UsaipTest : public ::testing::Test {
 protected:
  void Answer(std::initializer_list<IpAddr> addresses) {
    testing::DnsAnswer answer;
    for (const IpAddr& a : addresses) answer.addresses.push_back(a);
    PktInfo p;
    Tuple t;
    lyx::intrusive_ptr<Conn> conn;
    EXPECT_EQ(rig.own()->OnDnsAnswer(&answer, p, t, conn), kNoMatch);
    DeliverPendingEvents();
  }
  testing::EventDelivery delivery;
  testing::PublishedGreHosts gre;
  testing::PortRuleRig<UsaipInspector> rig{&UsaipInspector::InitPlugin};
};

TEST_F(UsaipTest, OnlyTheFirstAnswerIsRegisteredWithGre) {
  Answer({kFirst, kSecond});
  EXPECT_EQ(gre.gre.Addresses(), std::vector<IpAddr>{kFirst});
  EXPECT_EQ(rig.ports->RuleCount(), 0u);
  ASSERT_EQ(gre.gre.hosts.size(), 1u);
  EXPECT_EQ(gre.gre.hosts[0].callback.object(), static_cast<Inspector*>(rig.own()));
}

TEST_F(UsaipTest, NothingIsLearntFromEmptyOrUnusableAnswersOrPayloads) {
  Answer({});
  Answer({IpAddr(), kSecond});  // the first answer decides
  Answer({IpAddr(0, 0xEFFFFFFA)});
  rig.own()->OnServerEvent(&kFirst, 15);
  rig.own()->OnServerEvent(nullptr, 16);
  EXPECT_TRUE(gre.gre.hosts.empty());
}

TEST_F(UsaipTest, AnEventOfSeveralAddressesRegistersItsFirst) {
  // From another poster: two addresses, then one address and a remainder.
  const IpAddr two[2] = {kSecond, kFirst};
  rig.own()->OnServerEvent(two, sizeof two);
  uint8_t ragged[20] = {};
  memcpy(ragged, &kFirst, sizeof kFirst);
  rig.own()->OnServerEvent(ragged, sizeof ragged);
  EXPECT_EQ(gre.gre.Addresses(), (std::vector<IpAddr>{kSecond, kFirst}));
}

}  // namespace
}  // namespace zorv
