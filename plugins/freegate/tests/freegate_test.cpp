// The freegate plug-in: the client's name and token shapes, the user
// record's replicated form, the bounded user table, and the first-packet
// tests of learnt users' connections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "freegate_inspector.h"
#include "freegate_shapes.h"
#include "freegate_user.h"
#include "stack_names.h"
#include "testkit/forced_entropy.h"
#include "testkit/port_rule_rig.h"
#include "zorv/configuration.h"
#include "zorv/flow_buffer.h"
#include "zorv/host_services.h"

namespace zorv::freegate {
namespace {

using testing::FlowTo;
using testing::ProtocolNames;

const std::string kLabel(26, 'k');
const std::string kOtherLabel(26, 'm');

std::string Question(const std::string& number, const std::string& domain = "example.com") {
  return kLabel + "." + kOtherLabel + "." + number + "." + domain;
}

TEST(FreegateShapes, Questions) {
  struct Case {
    std::string name;
    bool shape;
  };
  std::string dash = Question("12");
  dash[3] = '-';
  const std::vector<Case> cases = {
      {Question("12"), true},
      {Question("1"), true},
      {Question("123"), true},
      {Question("1234"), false},
      {Question(""), false},
      {Question("1a"), false},
      {Question("12", "com"), false},
      {Question("12", "a.example.com"), false},
      {Question("12", ".com"), true},  // the first domain label may be empty
      {dash, false},
      {kLabel + "k." + kOtherLabel + ".12.example.com", false},
      {Question("1", "e.c"), true},  // 59 characters
      {Question("1", "e.").substr(0, 58), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsQuestionShape(lyx::string(c.name.c_str())), c.shape) << c.name;
}

TEST(FreegateShapes, CnamesAndMailExchangers) {
  const lyx::string q(Question("12").c_str());
  const std::string a(21, 'a');
  struct Case {
    std::string cname;
    bool shape;
  };
  const std::vector<Case> cases = {
      {a + "." + a + ".example.com", true},
      {a + "." + a + "b.example.com", true},
      {a + "." + a + "bc.example.com", false},
      {std::string(19, 'a') + "." + std::string(19, 'a') + ".example.com", false},
      {a + "." + a + ".example.net", false},
      {a + "." + a + ".x.example.com", false},
      {a + "-." + a + ".example.com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsCnameShape(lyx::string(c.cname.c_str()), q), c.shape) << c.cname;

  std::string mx;
  for (int i = 0; i < 6; ++i) mx += std::string(32, 'x') + ".";
  mx += "com";  // 201 characters, every dot 32 after the last
  EXPECT_TRUE(IsMxShape(lyx::string(mx.c_str())));
  std::string short_label = mx;
  short_label.erase(0, 1);
  EXPECT_FALSE(IsMxShape(lyx::string(short_label.c_str())));
  EXPECT_FALSE(IsMxShape(lyx::string(mx.substr(0, 198).c_str())));
  EXPECT_FALSE(IsMxShape(lyx::string((mx + ".example").c_str())));

  lyx::list<lyx::string> none, cnames, bad;
  cnames.insert(cnames.end(), lyx::string((a + "." + a + ".example.com").c_str()));
  bad.insert(bad.end(), lyx::string("www.example.com"));
  EXPECT_FALSE(AnswersConform(none, none, q));
  EXPECT_TRUE(AnswersConform(cnames, none, q));
  EXPECT_FALSE(AnswersConform(cnames, bad, q));
}

std::string Token(const std::string& number = "12", const std::string& last = "3") {
  return kLabel + "." + kOtherLabel + "." + number + "/" + kLabel + "." + kOtherLabel + "." + last;
}

TEST(FreegateShapes, Tokens) {
  struct Case {
    std::string bytes;
    uint64_t end;  // 0: no token
  };
  const std::vector<Case> cases = {
      {Token() + "&x", 112},
      {Token("1", "7"), 111},
      {Token("123", "456") + "&", 115},
      {Token("1234", "5") + "&", 0},
      {Token("1", "7").substr(0, 110), 0},  // too few bytes buffered
      {Token("", "3") + "&&&&", 0},
      {Token("12", "x") + "&&&&", 0},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    b.Append(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(TokenEnd(b, b.Begin()), c.end == 0 ? 0 : b.Begin() + c.end) << c.bytes;
  }
}

TEST(FreegateUserEvent, RoundTripAndSizes) {
  UserEvent e;
  e.address = IpAddr(0x20010db800000000ull, 0x1234);
  e.user.state = kConfirmed;
  e.user.time = 0x0102030405060708ull;
  e.user.udp_conn = 9;
  e.user.tcp_conn = 10;
  e.user.udp_sum = 11;
  e.user.udp_length = 300;
  e.user.udp_port = 4443;
  e.user.udp_repeats = 4;
  for (uint64_t i = 0; i < kTemplateSize; ++i) e.user.tcp_template[i] = static_cast<uint8_t>(i * 7);
  e.user.tcp_confirmed = 1;
  EXPECT_EQ(UserEventWireSize(sizeof e), kUserEventWireSize);
  EXPECT_EQ(UserEventWireSize(0), 0u);
  EXPECT_EQ(UserEventHostSize(kUserEventWireSize), sizeof(UserEvent));
  EXPECT_EQ(UserEventHostSize(92), 0u);
  uint8_t wire[kUserEventWireSize];
  ASSERT_TRUE(SerializeUserEvent(&e, sizeof e, wire, sizeof wire));
  EXPECT_EQ(wire[0], 0x20);
  EXPECT_EQ(wire[16], 0x01);
  EXPECT_EQ(wire[56], 4443 >> 8);
  EXPECT_EQ(wire[92], kConfirmed);
  UserEvent back;
  ASSERT_TRUE(DeserializeUserEvent(wire, sizeof wire, &back, sizeof back));
  EXPECT_EQ(back.address, e.address);
  EXPECT_EQ(back.user.time, e.user.time);
  EXPECT_EQ(back.user.udp_port, e.user.udp_port);
  EXPECT_EQ(back.user.state, kConfirmed);
  EXPECT_EQ(back.user.tcp_template[31], e.user.tcp_template[31]);
  EXPECT_FALSE(SerializeUserEvent(&e, sizeof e - 1, wire, sizeof wire));
  EXPECT_FALSE(DeserializeUserEvent(wire, sizeof wire - 1, &back, sizeof back));
  EXPECT_FALSE(DeserializeUserEvent(wire, sizeof wire, &back, sizeof back - 1));
}

TEST(FreegateUserTable, BoundedEvenWithinOneEvictionInterval) {
  UserTable t;
  FreegateUser u;
  u.state = kSuspected;
  u.time = 5000;
  for (uint32_t i = 1; i <= 3000; ++i) {
    t.Store(IpAddr(0, i), u, 5000);
    ASSERT_LE(t.size(), kMaxUsers) << i;
  }
  EXPECT_EQ(t.Find(IpAddr(0, 1), 5000), nullptr);
  EXPECT_NE(t.Find(IpAddr(0, 3000), 5000), nullptr);
}

TEST(FreegateUserTable, StaleRecordsLeave) {
  UserTable t;
  FreegateUser u;
  u.time = 10000;
  t.Store(IpAddr(0, 1), u, 10000);
  EXPECT_NE(t.Find(IpAddr(0, 1), 10000 + kUserLifetimeMs), nullptr);
  EXPECT_EQ(t.Find(IpAddr(0, 1), 10000 + kUserLifetimeMs + 1), nullptr);
}

TEST(FreegateSettings, Validator) {
  EXPECT_TRUE(ValidateFreegateAggressiveness(kAggressivenessKey, nullptr, "0"));
  EXPECT_TRUE(ValidateFreegateAggressiveness(kAggressivenessKey, nullptr, "1"));
  EXPECT_FALSE(ValidateFreegateAggressiveness(kAggressivenessKey, nullptr, "2"));
  EXPECT_FALSE(ValidateFreegateAggressiveness(kAggressivenessKey, nullptr, "01"));
  EXPECT_FALSE(ValidateFreegateAggressiveness("other.key", nullptr, "1"));
}

// "more" while the test waits, else the names on the list.
std::string Outcome(testing::Wire& w, uint8_t d, const std::string& bytes) {
  const uint32_t state = w.Send(d, bytes);
  return state == kMoreData ? "more" : ProtocolNames(w.app_stack);
}

class FreegateRig : public ::testing::Test {
 protected:
  void SetUp() override { SetThreadClock(uint64_t{1000000} * 1000000); }
  FreegateInspector& own() { return *rig.own(); }
  // FlowTo's client becomes a user of `state`.
  void Learn(int32_t state) {
    UserEvent e;
    e.address = IpAddr(0, 0x0A000001);
    e.user.state = state;
    e.user.time = now();
    own().OnUserLearnt(&e, sizeof e);
  }
  // Flows of one datagram; the outcome of each.
  std::vector<std::string> UdpFlows(int count, const std::string& datagram, uint16_t port = 7777) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(Outcome(*FlowTo(kTransportUdp, port, 41000 + i), 0, datagram));
    return out;
  }

  testing::PortRuleRig<FreegateInspector> rig{&FreegateInspector::InitPlugin};
};

TEST_F(FreegateRig, RepeatedDatagramsConfirmAUser) {
  testing::ForcedEntropy high(95);
  const std::string d(300, 'd');
  using V = std::vector<std::string>;
  Learn(kSuspected);
  // A suspected user's repeats wait; the fifth flow confirms it.
  EXPECT_EQ(UdpFlows(5, d), (V{"more", "more", "more", "more", "IP UDP FREEGATE"}));
  // Confirmed: any new flow is named at once, whatever it holds.
  EXPECT_EQ(UdpFlows(1, "x"), V{"IP UDP FREEGATE"});
  // Three at aggressiveness 1, two from a classified user.
  ASSERT_TRUE(Configuration::Update(kAggressivenessKey, "1"));
  EXPECT_EQ(own().repeats(), 3);
  Learn(kSuspected);
  EXPECT_EQ(UdpFlows(3, d), (V{"more", "more", "IP UDP FREEGATE"}));
  ASSERT_TRUE(Configuration::Update(kAggressivenessKey, "0"));
  EXPECT_FALSE(Configuration::Update(kAggressivenessKey, "2"));
  Learn(kClassified);
  EXPECT_EQ(UdpFlows(2, d), (V{"more", "IP UDP FREEGATE"}));
}

TEST_F(FreegateRig, DatagramBoundsAndOtherCandidates) {
  testing::ForcedEntropy high(95);
  using V = std::vector<std::string>;
  Learn(kClassified);
  EXPECT_EQ(UdpFlows(1, std::string(191, 'd')), V{"IP UDP"});
  EXPECT_EQ(UdpFlows(1, std::string(769, 'd')), V{"IP UDP"});
  EXPECT_EQ(UdpFlows(1, std::string(192, 'd')), V{"more"});
  // Another length, another port: not the candidate.
  EXPECT_EQ(UdpFlows(1, std::string(193, 'd')), V{"IP UDP"});
  EXPECT_EQ(UdpFlows(1, std::string(192, 'd'), 7778), V{"IP UDP"});
  // Only the first datagram of a flow is looked at.
  lyx::intrusive_ptr<testing::Wire> w = FlowTo(kTransportUdp, 7777, 42000);
  ASSERT_EQ(Outcome(*w, 1, std::string(10, 'r')), "IP UDP");
}

TEST_F(FreegateRig, TwoTcpConnectionsWithTheSameStartConfirm) {
  testing::ForcedEntropy high(95);
  Learn(kSuspected);
  EXPECT_EQ(Outcome(*FlowTo(kTransportTcp, 5555, 43000), 0, std::string(95, 't')), "IP TCP");
  lyx::intrusive_ptr<testing::Wire> first = FlowTo(kTransportTcp, 5555, 43001);
  EXPECT_EQ(Outcome(*first, 0, std::string(96, 't')), "more");
  EXPECT_EQ(Outcome(*first, 1, std::string(96, 'r')), "more");  // the template's own flow waits
  EXPECT_EQ(Outcome(*FlowTo(kTransportTcp, 5555, 43002), 0, std::string(40, 't') + std::string(60, 'u')),
            "IP TCP FREEGATE");
}

TEST_F(FreegateRig, AStaleConfirmationIsTestedAgain) {
  testing::ForcedEntropy high(95);
  Learn(kConfirmed);
  EXPECT_EQ(Outcome(*FlowTo(kTransportUdp, 7777, 44000), 0, "x"), "IP UDP FREEGATE");
  SetThreadClock((now() + kConfirmedForMs + 1) * 1000);
  EXPECT_EQ(Outcome(*FlowTo(kTransportUdp, 7777, 44001), 0, "x"), "IP UDP");
}

TEST_F(FreegateRig, NoTableEntryForAnAddressThatIsNoUser) {
  UserEvent e;
  e.address = IpAddr(0, 0xFFFFFFFF);
  e.user.state = kConfirmed;
  e.user.time = now();
  own().OnUserLearnt(&e, sizeof e);
  own().OnUserLearnt(&e, sizeof e - 1);
  EXPECT_EQ(own().users().size(), 0u);
  EXPECT_EQ(rig.ports->RuleCount(), 0u);
}

}  // namespace
}  // namespace zorv::freegate
