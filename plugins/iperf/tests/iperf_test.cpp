// The iperf plug-in: header and cookie checks, the lifetimes of learnt
// rules (also at a rate of 0), the event's serialisers, and the learnt
// rules on the test thread against an IP and port store of the test's own.
#include <string>
#include <vector>

#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "zorv/host_services.h"
#include "iperf_inspector.h"
#include "zorv/conn.h"
#include "testkit/first_call_rig.h"

namespace zorv::iperf {
namespace {

using zorv::testing::FlowTo;
using zorv::testing::Wire;

std::string Words(std::initializer_list<uint32_t> words) {
  std::string s;
  for (uint32_t w : words)
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>(w >> shift));
  return s;
}

TEST(IperfHeader, Validity) {
  struct Case {
    std::string bytes;
    bool ok;
  };
  const Case cases[] = {
      {Words({0x80000001, 1, 5001, 0, 0, 0xFFFFFC18}), true},
      {Words({0, 65535, 65535, 0, 0, 0}), true},
      {Words({0x40000000, 1, 5001, 0, 0, 0}), false},  // bit 30
      {Words({0x80000002, 1, 5001, 0, 0, 0}), false},
      {Words({0, 0, 5001, 0, 0, 0}), false},           // no threads
      {Words({0, 65536, 5001, 0, 0, 0}), false},
      {Words({0, 1, 0, 0, 0, 0}), false},              // port 0
      {Words({0, 1, 65536, 0, 0, 0}), false},
      {Words({0, 1, 5001, 0, 0}), false},              // 20 bytes
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.bytes.data(), c.bytes.size()));
    IperfClientHeader h;
    EXPECT_EQ(ParseClientHeader(b, 0, h), c.ok) << c.bytes.size();
  }
}

TEST(IperfHeader, Cookie) {
  std::string cookie = "ab3kdf7qmhzpl2xy6wnvoe4rtu5sicgjbq7a";
  cookie.push_back('\0');
  EXPECT_TRUE(IsIperf3Cookie(reinterpret_cast<const uint8_t*>(cookie.data())));
  for (char bad : {'/', ':', ' ', '\0'}) {
    std::string c = cookie;
    c[7] = bad;
    EXPECT_FALSE(IsIperf3Cookie(reinterpret_cast<const uint8_t*>(c.data()))) << int(bad);
  }
  std::string unterminated = cookie;
  unterminated[36] = 'x';
  EXPECT_FALSE(IsIperf3Cookie(reinterpret_cast<const uint8_t*>(unterminated.data())));
}

TEST(IperfLifetime, DurationsRatesAndBounds) {
  EXPECT_EQ(LifetimeOfDuration(-1000), 15u);  // 10 s
  EXPECT_EQ(LifetimeOfDuration(-1), 1u);      // not 0: a rule for ever
  EXPECT_EQ(LifetimeOfDuration(INT32_MIN), kMaxLifetime);
  EXPECT_EQ(LifetimeOfAmount(10000000, 8000000 / 8), 15u);
  EXPECT_EQ(LifetimeOfAmount(10000000, 0), kDefaultLifetime);  // below 8 bit/s
  EXPECT_EQ(LifetimeOfAmount(INT32_MAX, 1), kMaxLifetime);
  EXPECT_EQ(LifetimeOfAmount(10, 1000), 1u);
}

TEST(IperfEvent, TestFlowsTravelRecordByRecord) {
  IperfTestFlow flows[2];
  flows[0].client.address = IpAddr(0, 0x0A000002);
  flows[0].client.port = 5002;
  flows[0].client.transport = kTransportTcp;
  flows[0].server = IpAddr(0x20010DB800000000, 9);
  flows[0].lifetime = 15;
  flows[1] = flows[0];
  flows[1].lifetime = 7;
  EXPECT_EQ(TestFlowWireSize(sizeof flows), 2 * kTestFlowWireSize);
  EXPECT_EQ(TestFlowWireSize(0), 0u);
  EXPECT_EQ(TestFlowWireSize(47), 0u);
  EXPECT_EQ(TestFlowHostSize(40), 0u);
  uint8_t wire[2 * kTestFlowWireSize];
  ASSERT_TRUE(SerializeTestFlows(flows, sizeof flows, wire, sizeof wire));
  EXPECT_FALSE(SerializeTestFlows(flows, sizeof flows, wire, sizeof wire - 1));
  IperfTestFlow back[2];
  ASSERT_TRUE(DeserializeTestFlows(wire, sizeof wire, back, sizeof back));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(back[i].client.address, flows[i].client.address);
    EXPECT_EQ(back[i].client.port, 5002);
    EXPECT_EQ(back[i].client.transport, kTransportTcp);
    EXPECT_EQ(back[i].server, flows[i].server);
    EXPECT_EQ(back[i].lifetime, flows[i].lifetime);
  }
}

class IperfTest : public ::testing::Test {
 protected:
  IperfInspector* iperf() const { return rig_.own(); }
  bool Named(Conn& c) const { return c.app_stack.Current() == iperf()->ProtocolId(); }
  // A connection of `proto` from server_address:40200 to 10.0.0.1:port.
  lyx::intrusive_ptr<Wire> Reverse(uint8_t proto, uint16_t port, uint32_t server_address) {
    lyx::intrusive_ptr<Wire> w = FlowTo(proto, port, 40200);
    w->tuple.src = IpAddr(0, server_address);
    w->tuple.dst = IpAddr(0, 0x0A000001);
    w->tuple.sport = 40200;
    w->tuple.dport = port;
    return w;
  }
  zorv::testing::EventDelivery delivery_;
  zorv::testing::PortRuleRig<IperfInspector> rig_{&IperfInspector::InitPlugin};
};

TEST_F(IperfTest, DualAndTradeOffTestsAnnounceTheClientsPort) {
  EXPECT_EQ(rig_.ports->RuleCount(), 3u);
  struct Case {
    uint32_t flags;
    uint16_t port;
    bool learnt;
  };
  const Case cases[] = {{0x80000001, 5002, true}, {0x80000000, 5003, true}, {0, 5004, false}};
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 5001);
    w->Send(0, Words({c.flags, 1, c.port, 0, 0, 0xFFFFFC18}));
    EXPECT_TRUE(Named(*w));
    DeliverPendingEvents();
    lyx::intrusive_ptr<Wire> other = Reverse(kTransportTcp, c.port, 0xC0000299);
    other->Send(0, "data");
    EXPECT_FALSE(Named(*other));  // not from the server
    lyx::intrusive_ptr<Wire> back = Reverse(kTransportTcp, c.port, 0xC0000201);
    back->Send(0, "data");
    EXPECT_EQ(Named(*back), c.learnt) << c.port;
  }
  // A first packet of 25 bytes is not examined.
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 5001, 40001);
  w->Send(0, Words({0, 1, 5005, 0, 0, 0}) + "x");
  EXPECT_FALSE(Named(*w));
}

TEST_F(IperfTest, UdpHeaderAndTheVersionThreeUdpFlow) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 5001);
  w->Send(0, Words({2, 0, 0}) + Words({0, 1, 5001, 0, 0, 0}));  // sequence 2
  EXPECT_FALSE(Named(*w));
  lyx::intrusive_ptr<Wire> u = FlowTo(kTransportUdp, 5001, 40001);
  u->Send(0, Words({0, 0, 0}) + Words({0, 1, 5001, 0, 0, 0}));
  EXPECT_TRUE(Named(*u));

  Endpoint test;
  test.address = IpAddr(0, 0xC0000201);
  test.port = 5201;
  test.transport = kTransportUdp;
  iperf()->OnUdpTestEvent(&test, sizeof test - 1);
  EXPECT_EQ(rig_.ports->RuleCount(), 3u);
  iperf()->OnUdpTestEvent(&test, sizeof test);
  EXPECT_EQ(rig_.ports->RuleCount(), 4u);
  lyx::intrusive_ptr<Wire> flow = FlowTo(kTransportUdp, 5201, 40002);
  EXPECT_EQ(flow->Send(0, "6789") & kMoreData, kMoreData);
  flow->Send(1, "9876");
  flow->Send(0, Words({1700000000, 0, 1}) + "payload");
  EXPECT_FALSE(Named(*flow));
  flow->Send(0, Words({1700000000, 0, 2}) + "payload");
  EXPECT_TRUE(Named(*flow));

  lyx::intrusive_ptr<Wire> skipped = FlowTo(kTransportUdp, 5201, 40003);
  skipped->Send(0, "6789");
  skipped->Send(1, "9876");
  skipped->Send(0, Words({1700000000, 0, 3}) + "payload");  // not datagram 1
  skipped->Send(0, Words({1700000000, 0, 2}) + "payload");
  EXPECT_FALSE(Named(*skipped));
}

TEST_F(IperfTest, TheCookieAndTheParametersOfAUdpRun) {
  std::string cookie = "ab3kdf7qmhzpl2xy6wnvoe4rtu5sicgjbq7a";
  cookie.push_back('\0');
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 5201);
  w->Send(0, cookie);
  EXPECT_TRUE(Named(*w));
  w->Send(1, std::string(1, '\x09'));
  w->Send(0, std::string("\0\0\0\x28", 4));
  w->Send(0, "{\"udp\":true,\"omit\":0}");
  DeliverPendingEvents();
  EXPECT_EQ(rig_.ports->RuleCount(), 4u);

  lyx::intrusive_ptr<Wire> tcp = FlowTo(kTransportTcp, 5201, 40001);
  tcp->Send(0, cookie);
  tcp->Send(1, std::string(1, '\x09'));
  tcp->Send(0, std::string("\0\0\0\x28", 4));
  tcp->Send(0, "{\"tcp\":true,\"omit\":0}");
  DeliverPendingEvents();
  EXPECT_EQ(rig_.ports->RuleCount(), 4u);
}

}  // namespace
}  // namespace zorv::iperf

namespace zorv::iperf {
namespace {

// Wherever a row's first-data test refuses, the first call answers no
// match and posts nothing; the bodies are real headers and cookies.
TEST(IperfFirstData, RefusedFirstDataIsNoMatch) {
  zorv::testing::EventDelivery delivery;
  zorv::testing::FirstCallRig<IperfInspector> rig{&IperfInspector::InitPlugin};
  std::string cookie = "ab3kdf7qmhzpl2xy6wnvoe4rtu5sicgjbq7a";
  cookie.push_back('\0');
  EXPECT_GT(rig.SweepRefusals({.bodies = {Words({0x80000001, 1, 5001, 0, 0, 0xFFFFFC18}),
                                          Words({0, 0, 0}) + Words({0x80000000, 1, 5001, 0, 0, 7}), cookie}}),
            0u);
}

}  // namespace
}  // namespace zorv::iperf
