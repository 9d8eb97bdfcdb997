// The spotify plug-in on the test thread, bound against an IP and port
// store of the test's own: the greeting, answer and literal forms through
// the store's chain, and the servers learnt from DNS answers with the
// checks on what an answer and an event may carry.
#include <gtest/gtest.h>

#include <string>

#include "testkit/dns_answer.h"
#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "zorv/host_services.h"
#include "spotify_inspector.h"
#include "zorv/conn.h"
#include "zorv/sync_events.h"
#include "testkit/first_call_rig.h"

namespace zorv::testing {
namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

const std::string kGreetingA = Bytes({0x00, 0x04, 0x00, 0x00, 0x01, 0x99, 0x52, 0x0E, 0x50, 0x07, 0xA0, 0x01});
const std::string kAnswerA = Bytes({0x00, 0x00, 0x02, 0x33, 0x52, 0x10, 0x11, 0x52, 0xEC, 0x02, 0x52});

class SpotifyTest : public ::testing::Test {
 protected:
  ~SpotifyTest() override { SetThreadClock(0); }
  SpotifyInspector* sp() const { return rig_.own(); }
  // A flow on `port`: the pieces in turn ({direction, bytes}); whether it
  // ends SPOTIFY.
  bool Flow(uint8_t proto, uint16_t port, std::initializer_list<std::pair<uint8_t, std::string>> pieces) {
    lyx::intrusive_ptr<Wire> w = FlowTo(proto, port);
    for (const auto& [d, bytes] : pieces) w->Send(d, bytes);
    return w->app_stack.Current() == sp()->ProtocolId();
  }
  bool TcpTo(uint32_t server, uint16_t port) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, port);
    w->tuple.dst = IpAddr(0, server);
    w->Send(0, std::string(20, '\x33'));
    return w->app_stack.Current() == sp()->ProtocolId();
  }
  void Answer(DnsAnswer& answer) {
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
    EXPECT_EQ(sp()->OnDnsAnswer(&answer, packet, tuple, conn), kNoMatch);
    DeliverPendingEvents();
  }

  EventDelivery delivery_;
  PortRuleRig<SpotifyInspector> rig_{&SpotifyInspector::InitPlugin};
};

TEST_F(SpotifyTest, GreetingsWaitForTheAnswer) {
  std::string answer_b(18, '\x5A');
  answer_b[0] = 0;
  answer_b[16] = 0x0A;
  answer_b[17] = 19;
  const std::string greeting_b = Bytes({0x00, 0x02, 0x02, 0x44, 0x07, 0x07, 0x20, 0x21, 0x22, 0x00, 0x00, 0x23});
  EXPECT_TRUE(Flow(kTransportTcp, 4070, {{0, kGreetingA}, {1, kAnswerA}}));
  EXPECT_TRUE(Flow(kTransportTcp, 5000, {{0, greeting_b}, {1, answer_b}}));
  // The greeting as the client's second packet is not one.
  EXPECT_FALSE(Flow(kTransportTcp, 4070, {{0, "x"}, {0, kGreetingA}, {1, kAnswerA}}));
  // 17 bytes that fail form A; form B with a length byte of 20.
  EXPECT_FALSE(Flow(kTransportTcp, 4070, {{0, kGreetingA}, {1, answer_b.substr(0, 17)}}));
  answer_b[17] = 20;
  EXPECT_FALSE(Flow(kTransportTcp, 4070, {{0, kGreetingA}, {1, answer_b}}));
  // A greeting one byte short, and form B with b[4] of 8.
  EXPECT_FALSE(Flow(kTransportTcp, 4070, {{0, kGreetingA.substr(0, 11)}, {1, kAnswerA}}));
  std::string bad_b = greeting_b;
  bad_b[4] = 8;
  answer_b[17] = 19;
  EXPECT_FALSE(Flow(kTransportTcp, 4070, {{0, bad_b}, {1, answer_b}}));
}

TEST_F(SpotifyTest, TheSecondHandshakeOnAnyPort) {
  std::string hello(46, 'a');
  hello[0] = 0;
  hello[44] = hello[45] = 0;
  std::string reply(26, 'b');
  reply[0] = 0;
  reply[24] = reply[25] = 0;
  EXPECT_TRUE(Flow(kTransportTcp, 8080, {{0, hello}, {1, reply}}));
  EXPECT_TRUE(Flow(kTransportTcp, 8080, {{0, Bytes({0x01, 0x00, 0x00, 0x40, 0x0F})}, {1, reply}}));
  EXPECT_FALSE(Flow(kTransportTcp, 8080, {{0, Bytes({0x01, 0x00, 0x00, 0x40, 0x10})}, {1, reply}}));
  // The server spoke first: the greeting is not one.
  EXPECT_FALSE(Flow(kTransportTcp, 8080, {{1, "banner"}, {0, hello}, {1, reply}}));
  std::string wrong = reply;
  wrong[25] = 1;
  EXPECT_FALSE(Flow(kTransportTcp, 8080, {{0, hello}, {1, wrong}}));
}

TEST_F(SpotifyTest, LiteralsOnlyFromTheClient) {
  EXPECT_TRUE(Flow(kTransportUdp, 57621, {{0, "SpotUdp0"}}));
  EXPECT_FALSE(Flow(kTransportUdp, 57621, {{0, "SpotUdp"}}));
  EXPECT_FALSE(Flow(kTransportUdp, 57621, {{1, "SpotUdp0 from the server"}}));
  EXPECT_TRUE(Flow(kTransportTcp, 9000, {{0, std::string("BoinkRPC\0", 9)}}));
  EXPECT_FALSE(Flow(kTransportTcp, 9000, {{0, "BoinkRPC\x01"}}));
  EXPECT_FALSE(Flow(kTransportTcp, 9000, {{0, "BoinkRPC"}}));
  EXPECT_FALSE(Flow(kTransportUdp, 9000, {{0, std::string("BoinkRPC\0", 9)}}));  // the TCP literal on UDP
}

TEST_F(SpotifyTest, AnsweredServersAreSpotifyOnAnyPortFor30Seconds) {
  DnsAnswer answer;
  answer.addresses.push_back(IpAddr(0, 0xCB007146));  // 203.0.113.70
  answer.addresses.push_back(IpAddr(0, 0xCB007147));
  SetThreadClock(10000000);
  Answer(answer);
  EXPECT_EQ(rig_.ports->RuleCount(), 5u + 2u);
  EXPECT_TRUE(TcpTo(0xCB007146, 12345));
  EXPECT_FALSE(TcpTo(0xCB007148, 12345));
  SetThreadClock(40000000);  // 30 s after the use
  EXPECT_TRUE(TcpTo(0xCB007146, 80));
  SetThreadClock(41000000);  // 31 s after the answer, never used
  EXPECT_FALSE(TcpTo(0xCB007147, 80));
}

TEST_F(SpotifyTest, AddressesThatNameNoOneServerAreNeverLearnt) {
  DnsAnswer answer;
  answer.addresses.push_back(IpAddr());
  answer.addresses.push_back(IpAddr(0, 0xE00000FB));
  answer.addresses.push_back(IpAddr(0, 0xFFFFFFFF));
  answer.addresses.push_back(IpAddr(0xff02000000000000ull, 1));
  Answer(answer);
  EXPECT_EQ(rig_.ports->RuleCount(), 5u);
  // Nor from another poster.
  const IpAddr group(0, 0xE00000FB);
  ASSERT_TRUE(PostSyncEvent(SpotifyInspector::kServerEvent, &group, sizeof group));
  DeliverPendingEvents();
  EXPECT_EQ(rig_.ports->RuleCount(), 5u);
}

TEST_F(SpotifyTest, EveryAddressOfALongAnswerIsLearnt) {
  // 33, 40 and 1,000 addresses (a long answer over TCP), a group among
  // them: every other one is learnt, the last one too.
  uint64_t learnt = 0;
  for (uint32_t n : {33u, 40u, 1000u}) {
    DnsAnswer answer;
    for (uint32_t i = 0; i < n; ++i) answer.addresses.push_back(IpAddr(0, 0xCB000000 + (n << 12) + i));
    answer.addresses.insert(answer.addresses.begin() + 3, IpAddr(0, 0xE00000FB));
    Answer(answer);
    learnt += n;
    EXPECT_EQ(rig_.ports->RuleCount(), 5u + learnt) << n;
    EXPECT_TRUE(TcpTo(0xCB000000 + (n << 12) + n - 1, 443)) << n;
  }
}

TEST_F(SpotifyTest, TheWholeAddressesOfAPayloadAreLearnt) {
  // From another poster: the whole addresses before a remainder, and
  // more addresses than one datagram's answer holds.
  const IpAddr good(0, 0xCB007146);
  uint8_t ragged[20] = {};
  memcpy(ragged, &good, sizeof good);
  ASSERT_TRUE(PostSyncEvent(SpotifyInspector::kServerEvent, ragged, sizeof ragged));
  IpAddr many[64];
  for (uint32_t i = 0; i < 64; ++i) many[i] = IpAddr(0, 0xCB007200 + i);
  ASSERT_TRUE(PostSyncEvent(SpotifyInspector::kServerEvent, many, sizeof many));
  DeliverPendingEvents();
  EXPECT_EQ(rig_.ports->RuleCount(), 5u + 1u + 64u);
  EXPECT_TRUE(TcpTo(0xCB007146, 80));
  EXPECT_TRUE(TcpTo(0xCB00723F, 80));
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// Wherever a row's first-data test refuses, the first call answers no match
// and keeps nothing; the bodies are each row's real first messages.
TEST(SpotifyFirstData, RefusedFirstDataIsNoMatch) {
  EventDelivery delivery;
  FirstCallRig<SpotifyInspector> rig{&SpotifyInspector::InitPlugin};
  FirstDataSweep greeting;
  greeting.bodies = {kGreetingA, Bytes({0x00, 0x02, 0x01, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})};
  EXPECT_GT(rig.SweepRow(1, greeting), 0u);
  FirstDataSweep handshake;
  handshake.bodies = {Bytes({0x01, 0x00, 0x00, 0x07, 0x03}), std::string(1, '\0') + std::string(45, '\x01') + std::string(2, '\0')};
  EXPECT_GT(rig.SweepRow(2, handshake), 0u);
  FirstDataSweep tcp;
  tcp.bodies = {std::string("BoinkRPC\0x", 10)};
  EXPECT_GT(rig.SweepRow(3, tcp), 0u);
  FirstDataSweep udp;
  udp.bodies = {"SpotUdp0 and more"};
  EXPECT_GT(rig.SweepRow(4, udp), 0u);
}

}  // namespace
}  // namespace zorv::testing
