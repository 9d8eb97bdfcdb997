// The baidu plug-in on the test thread: the messenger's TCP openings and
// datagrams through the IP and port rules, the portal's host and user-agent
// rules, and that teardown removes every rule it added.
#include <gtest/gtest.h>

#include <string>

#include "testkit/classifier_rig.h"
#include "pktbuild/raw_bytes.h"
#include "testkit/mutation_support.h"
#include "testkit/port_rule_rig.h"
#include "baidu_inspector.h"
#include "zorv/flow_buffer.h"
#include "testkit/first_call_rig.h"

namespace zorv::testing {
namespace {

using pktbuild::RawString;

// 01 00 kind flag 00 10, two free bytes, eight bytes, eight free bytes,
// eight bytes, then any tail.
std::string HeaderDatagram(int kind, int flag, char middle, char last, const std::string& tail = "") {
  return RawString({0x01, 0x00, kind, flag, 0x00, 0x10, 0x55, 0x66}) + std::string(8, middle) + std::string(8, 'f') +
         std::string(8, last) + tail;
}

TEST(BaiduSignatures, HeaderDatagramsAtTheirEdges) {
  struct Case {
    const char* what;
    std::string d;
    bool accepted;
  };
  const Case cases[] = {
      {"kind 2, flag 70", HeaderDatagram(2, 0x70, 'x', 0), true},
      {"kind 1, flag 00", HeaderDatagram(1, 0x00, 'x', 0), true},
      {"kind 3, flag 80, a tail", HeaderDatagram(3, 0x80, 'x', 0, "more"), true},
      {"kind 0", HeaderDatagram(0, 0x70, 'x', 0), false},
      {"kind 4", HeaderDatagram(4, 0x70, 'x', 0), false},
      {"flag 71", HeaderDatagram(2, 0x71, 'x', 0), false},
      {"a zero among bytes 8 to 15", HeaderDatagram(2, 0x70, 0, 0), false},
      {"a non-zero among bytes 24 to 31", HeaderDatagram(2, 0x70, 'x', 1), false},
      {"31 bytes", HeaderDatagram(2, 0x70, 'x', 0).substr(0, 31), false},
      {"byte 5 not 10", RawString({1, 0, 2, 0x70, 0, 0x11, 0, 0}) + std::string(8, 'x') + std::string(16, 0), false},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.d.data(), c.d.size()));
    EXPECT_EQ(BaiduInspector::IsHeaderDatagram(b, b.Begin(), c.d.size()), c.accepted) << c.what;
  }
}

TEST(BaiduSignatures, TheOpeningsAndTheFollowUp) {
  const std::string vmi = RawString({0, 0, 1, 0}) + "1VMI" + RawString({0x7F, 0, 0, 0});
  struct Case {
    const char* what;
    bool (*test)(const FlowBuffer&, uint64_t, uint64_t);
    std::string d;
    bool accepted;
  };
  const Case cases[] = {
      {"the VMI opening", &BaiduInspector::IsVmiOpening, vmi, true},
      {"the VMI opening, 11 bytes", &BaiduInspector::IsVmiOpening, vmi.substr(0, 11), false},
      {"a non-zero byte 11", &BaiduInspector::IsVmiOpening, vmi.substr(0, 11) + "\x01", false},
      {"\"1VMJ\"", &BaiduInspector::IsVmiOpening, RawString({0, 0, 1, 0}) + "1VMJ" + RawString({0, 0, 0, 0}), false},
      {"the TCP header", &BaiduInspector::IsTcpHeaderOpening, RawString({3, 0, 5, 0, 0, 0, 0, 0}), true},
      {"the TCP header, 04 for 05", &BaiduInspector::IsTcpHeaderOpening, RawString({3, 0, 4, 0, 0, 0, 0, 0}), false},
      {"the follow-up", &BaiduInspector::IsFollowUpDatagram, RawString({0x80, 0, 0, 0, 0, 0, 0, 0}), true},
      {"the follow-up, 7 bytes", &BaiduInspector::IsFollowUpDatagram, RawString({0x80, 0, 0, 0, 0, 0, 0}), false},
      {"the follow-up, 81", &BaiduInspector::IsFollowUpDatagram, RawString({0x81, 0, 0, 0, 0, 0, 0, 0}), false},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.d.data(), c.d.size()));
    EXPECT_EQ(c.test(b, b.Begin(), c.d.size()), c.accepted) << c.what;
  }
}

class BaiduTest : public ::testing::Test {
 protected:
  PublishedPortStore store;
  ClassifierRig<BaiduInspector> rig;
  BaiduInspector* own() const { return ThreadInstance<BaiduInspector>(); }
  bool Messenger(Wire& w) const { return w.app_stack.Contains(own()->messenger_id()); }
};

TEST_F(BaiduTest, TheVmiOpeningWaitsForTwelveBytesOnAnyPort) {
  const std::string vmi = RawString({0, 0, 1, 0}) + "1VMI" + RawString({0x42, 0, 0, 0});
  for (uint16_t port : {uint16_t{1863}, uint16_t{8000}}) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, port);
    EXPECT_EQ(w->Send(0, vmi.substr(0, 11)) & kMoreData, kMoreData);
    EXPECT_FALSE(Messenger(*w));
    w->Send(0, vmi.substr(11));
    EXPECT_TRUE(Messenger(*w)) << port;
  }
  // The server speaking first ends both TCP signatures.
  lyx::intrusive_ptr<Wire> server = FlowTo(kTransportTcp, 1863);
  server->Send(1, vmi);
  server->Send(0, vmi);
  EXPECT_FALSE(Messenger(*server));
}

TEST_F(BaiduTest, OnlyAnOpeningThatMayStillBeTheMessengersIsKept) {
  const std::string magic = RawString({0, 0, 1, 0}) + "1VMI";
  struct Case {
    const char* what;
    std::string first;
    bool kept;
  };
  const Case cases[] = {
      {"three bytes of the VMI opening", magic.substr(0, 3), true},
      {"the VMI magic, a free byte, a zero", magic + "x" + RawString({0}), true},
      {"the VMI magic, a free byte, a non-zero byte", magic + "x" + RawString({1}), false},
      {"five bytes of the other opening", RawString({3, 0, 5, 0, 0}), true},
      {"the other opening and 24 bytes", RawString({3, 0, 5, 0, 0, 0, 0, 0}) + std::string(24, 'z'), true},
      {"a request line begun", "GE", false},
      {"one zero byte", RawString({0}), true},
  };
  uint16_t port = 30000;
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, ++port);
    EXPECT_EQ((w->Send(0, c.first) & kMoreData) != 0, c.kept) << c.what;
  }
}

TEST_F(BaiduTest, TheTcpHeaderIsJudgedAfterMoreThan32Bytes) {
  const std::string header = RawString({3, 0, 5, 0, 0, 0, 0, 0});
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 443);
  w->Send(0, header + std::string(24, 'a'));  // 32 bytes: not yet
  EXPECT_FALSE(Messenger(*w));
  w->Send(0, "b");
  EXPECT_TRUE(Messenger(*w));
  lyx::intrusive_ptr<Wire> other = FlowTo(kTransportTcp, 443);
  other->Send(0, RawString({3, 0, 5, 0, 0, 0, 0, 1}) + std::string(30, 'a'));
  EXPECT_FALSE(Messenger(*other));
}

TEST_F(BaiduTest, AHundredByteDatagramThenTheFollowUp) {
  const std::string follow = RawString({0x80, 0, 0, 0, 0, 0, 0, 0}) + "rest";
  struct Case {
    size_t first;
    uint8_t second_direction;
    bool named;
  };
  const Case cases[] = {{100, 0, true}, {99, 0, false}, {101, 0, false}, {100, 1, false}};
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 5000);
    w->Send(0, std::string(c.first, 'd'));
    w->Send(c.second_direction, follow);
    EXPECT_EQ(Messenger(*w), c.named) << c.first << " " << int{c.second_direction};
  }
  // The header datagram on any port, either direction.
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 6000);
  w->Send(1, HeaderDatagram(2, 0x70, 'x', 0));
  EXPECT_TRUE(Messenger(*w));
}

TEST_F(BaiduTest, HostsAndUserAgentsNameThePortal) {
  rig.ExpectHeaders({
      {"Host", "www.baidu.com", "HTTP BAIDU"},
      {"Host", "baidu.com", "HTTP BAIDU"},
      {"Host", "pan.baidupcs.com", "HTTP BAIDU"},
      {"Host", "baidupcs.com.example", "HTTP"},
      {"Host", "notbaidu.com", "HTTP"},
      {"User-Agent", "baiduHi/2.1", "HTTP BAIDU"},
      {"User-Agent", "com.baidu.searchbox/1", "HTTP BAIDU"},
      {"User-Agent", "IDP", "HTTP BAIDU"},
      {"User-Agent", "IDP/2", "HTTP"},
      {"User-Agent", "%E7%99%BE%E5%BA%A6%E6%96%B0%E9%97%BB/3.0", "HTTP BAIDU"},
      {"User-Agent", "Mozilla/5.0", "HTTP"},
  });
  // The user agents are weak rules.
  InspectorChain chain;
  rig.http->SetupRule("User-Agent", "baiduHi/2.1", 11, chain);
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain.begin()->priority, kPriorityWeak);
  EXPECT_EQ(rig.tls.Patterns(), (std::vector<std::string>{"*.baidu.com", "*.baifubao.com"}));
  EXPECT_EQ(rig.NamedByServerName("m.baifubao.com"), "SSL BAIDU");
}

TEST_F(BaiduTest, HostileVariantsOfTheMessengersFlows) {
  const std::string vmi = RawString({0, 0, 1, 0}) + "1VMI" + RawString({0x42, 0, 0, 0});
  const Session tcp = {{0, vmi.substr(0, 7)}, {0, vmi.substr(7) + std::string(30, 'p')}, {1, "answer"}};
  const Session udp = {{0, std::string(100, 'd')}, {0, RawString({0x80, 0, 0, 0, 0, 0, 0, 0})},
                       {1, HeaderDatagram(2, 0x70, 'x', 0)}};
  uint16_t port = 20000;
  auto feed = [&](uint8_t transport) {
    return [&, transport](const Session& s) {
      lyx::intrusive_ptr<Wire> w = FlowTo(transport, ++port);
      for (const SessionStep& step : s) w->Send(step.direction, step.bytes);
    };
  };
  EXPECT_GT(ForEachMutation(tcp, feed(kTransportTcp), 100), 0u);
  EXPECT_GT(ForEachMutation(udp, feed(kTransportUdp), 100), 0u);
}

TEST_F(BaiduTest, TeardownRemovesEveryRule) {
  EXPECT_EQ(store.ports->RuleCount(), 5u);
  EXPECT_EQ(rig.http->RuleCount(), 71u);
  rig.Destroy();
  EXPECT_EQ(store.ports->RuleCount(), 0u);
  EXPECT_EQ(rig.http->RuleCount(), 0u);
  EXPECT_TRUE(rig.tls.rules.empty());
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// Wherever a row's first-data test refuses, the first call answers no
// match and keeps no byte; the bodies are the four signatures.
TEST(BaiduFirstData, RefusedFirstDataIsNoMatch) {
  FirstCallRig<BaiduInspector> rig{&BaiduInspector::InitPlugin};
  const std::string vmi = RawString({0, 0, 1, 0}) + "1VMI" + RawString({0x42, 0, 0, 0});
  EXPECT_GT(rig.SweepRefusals({.bodies = {vmi, RawString({3, 0, 5, 0, 0, 0, 0, 0}) + std::string(40, 'x'),
                                          std::string(100, 'h'), HeaderDatagram(2, 0x70, 'm', '\0')}}),
            0u);
}

}  // namespace
}  // namespace zorv::testing
