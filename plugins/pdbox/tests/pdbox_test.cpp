// The pdbox plug-in: the PD Box greetings, headers, handshakes and
// datagram and the Clubbox greetings through the store's chain, and the
// Clubbox server learnt from a DNS answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/dns_answer.h"
#include "testkit/event_delivery.h"
#include "testkit/mutation_support.h"
#include "testkit/port_rule_rig.h"
#include "testkit/recogniser_test_support.h"
#include "zorv/host_services.h"
#include "framework/sync_serializers.h"
#include "pdbox_inspector.h"
#include "testkit/first_call_rig.h"

namespace zorv::testing {
namespace {

std::string Bytes(std::initializer_list<int> b, size_t pad_to = 0, char pad = '\x11') {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  if (s.size() < pad_to) s.append(pad_to - s.size(), pad);
  return s;
}

// A PD Box header of `size` bytes: 16-bit 16, kind 4, byte 3 repeated at
// 13, zero at 6, the rest's length at 8 (plus `length_error`).
std::string ControlHeader(size_t size, int length_error = 0) {
  std::string h(size, '\x00');
  h[0] = 16;
  h[2] = 4;
  h[3] = 0x21;
  h[13] = 0x21;
  const int length = static_cast<int>(size) - 16 + length_error;
  h[8] = static_cast<char>(length & 0xFF);
  h[9] = static_cast<char>(length >> 8);
  return h;
}

std::string TransferHeader(size_t size) {
  std::string h(size, '\x00');
  h[2] = 0x07;
  h[3] = 3;
  h[14] = 0x07;
  h[15] = 3;
  const size_t length = size - 20;
  h[8] = static_cast<char>(length & 0xFF);
  h[9] = static_cast<char>(length >> 8);
  return h;
}

class PdboxTest : public ::testing::Test {
 protected:
  PdboxInspector* p() const { return rig_.own(); }
  // The pieces in turn; the connection's protocol names after them.
  std::string Run(uint8_t proto, std::initializer_list<std::pair<uint8_t, std::string>> pieces,
                  uint32_t server = 0) {
    lyx::intrusive_ptr<Wire> w = FlowTo(proto, 7000);
    if (server) w->tuple.dst = IpAddr(0, server);
    for (const auto& [d, bytes] : pieces) w->Send(d, bytes);
    return ProtocolNames(w->app_stack);
  }

  EventDelivery delivery_;
  PortRuleRig<PdboxInspector> rig_{&PdboxInspector::InitPlugin};
};

TEST_F(PdboxTest, GreetingsAndHandshakesNeedTheirAnswer) {
  struct Case {
    const char* what;
    std::string client;
    std::string server;
    const char* names;
  } cases[] = {
      {"echoed greeting", Bytes({0x08, 0x48, 0x80}, 12), Bytes({0x08, 0x48, 0x80}, 8), "IP TCP PDBOX"},
      {"greeting answered with zeros", Bytes({0x08, 0x48, 0x80}, 12), Bytes({0, 0, 0, 0}, 8), "IP TCP"},
      {"version greeting", Bytes({0x05, 0x06, 0x07, 1, 0, 0, 0, 0}), Bytes({0, 0, 0, 0}, 8), "IP TCP PDBOX"},
      {"version greeting echoed", Bytes({0x05, 0x06, 0x07, 1, 0, 0, 0, 0}), Bytes({0x08, 0x48, 0x80}), "IP TCP"},
      {"short handshake", Bytes({2, 2, 0x21, 9, 9, 2, 0, 0}), Bytes({2, 2}, 6), "IP TCP PDBOX"},
      {"short handshake, other answer", Bytes({2, 2, 0x21, 9, 9, 2, 0, 0}), Bytes({2, 3}, 6), "IP TCP"},
      {"long handshake", Bytes({2, 0, 0, 0, 0, 0, 0, 0, 1}), Bytes({2, 0, 0, 0, 0, 0, 0, 0, 0x0C}), "IP TCP PDBOX"},
      {"long handshake, kind 4", Bytes({2, 0, 0, 0, 0, 0, 0, 0, 1}), Bytes({2, 0, 0, 0, 0, 0, 0, 0, 4}),
       "IP TCP PDBOX"},
      {"long handshake, kind 5", Bytes({2, 0, 0, 0, 0, 0, 0, 0, 1}), Bytes({2, 0, 0, 0, 0, 0, 0, 0, 5}), "IP TCP"},
      {"long handshake, answer cut", Bytes({2, 0, 0, 0, 0, 0, 0, 0, 1}), Bytes({2, 0, 0, 0, 0, 0, 0, 0}), "IP TCP"},
      {"clubbox client first", Bytes({0, 0, 0, 1, 0x11}, 8), Bytes({0, 0, 0, 1, 0x12}, 8), "IP TCP CLUBBOX"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(kTransportTcp, {{0, c.client}, {1, c.server}}), c.names) << c.what;
  // The server's answer alone, or after a second client packet, is nothing.
  EXPECT_EQ(Run(kTransportTcp, {{1, Bytes({0x08, 0x48, 0x80}, 8)}}), "IP TCP");
  EXPECT_EQ(Run(kTransportTcp, {{0, Bytes({0x08, 0x48, 0x80}, 12)}, {0, "x"}, {1, Bytes({0x08, 0x48, 0x80})}}),
            "IP TCP");
}

TEST_F(PdboxTest, HeadersOfTheClientsFirstPacket) {
  EXPECT_EQ(Run(kTransportTcp, {{0, ControlHeader(40)}}), "IP TCP PDBOX");
  EXPECT_EQ(Run(kTransportTcp, {{0, ControlHeader(16)}}), "IP TCP PDBOX");
  // One less than the rest: not a control header; nor a transfer header.
  EXPECT_EQ(Run(kTransportTcp, {{0, ControlHeader(40, -1)}}), "IP TCP");
  EXPECT_EQ(Run(kTransportTcp, {{0, TransferHeader(60)}}), "IP TCP PDBOX PDBOXP2P");
  EXPECT_EQ(Run(kTransportTcp, {{0, TransferHeader(60).substr(0, 59)}}), "IP TCP");
  EXPECT_EQ(Run(kTransportTcp, {{1, ControlHeader(40)}}), "IP TCP");
}

TEST_F(PdboxTest, TheDatagramOnlyFromTheClient) {
  const std::string d = Bytes({0x66, 0x0B, 0x14, 0, 0, 0}, 20);
  EXPECT_EQ(Run(kTransportUdp, {{0, d}}), "IP UDP PDBOX");
  EXPECT_EQ(Run(kTransportUdp, {{1, d}}), "IP UDP");
  EXPECT_EQ(Run(kTransportUdp, {{0, d.substr(0, 5)}}), "IP UDP");
}

TEST_F(PdboxTest, ClubboxGreetings) {
  const std::string server_hello = Bytes({0, 0, 1, 3}, 10);
  EXPECT_EQ(Run(kTransportTcp, {{0, Bytes({0, 0, 0, 1, 0x11}, 10)}, {1, server_hello}}), "IP TCP");
  // After the server's greeting the client must answer with the same.
  EXPECT_EQ(Run(kTransportTcp, {{1, server_hello}, {0, Bytes({0, 0, 0, 1, 0x12}, 10)}}), "IP TCP");
  EXPECT_EQ(Run(kTransportTcp, {{1, server_hello}, {0, server_hello}}), "IP TCP CLUBBOX");
  EXPECT_EQ(Run(kTransportTcp, {{1, std::string("()$SS_xx_TEXyz")}}), "IP TCP CLUBBOX");
  EXPECT_EQ(Run(kTransportTcp, {{1, std::string("()$SS_xx_DAT")}}), "IP TCP CLUBBOX");
  EXPECT_EQ(Run(kTransportTcp, {{1, std::string("()$SS_xx_DA")}}), "IP TCP");
  // A server greeting after the client has spoken.
  EXPECT_EQ(Run(kTransportTcp, {{0, "hello"}, {1, server_hello}}), "IP TCP");
}

TEST_F(PdboxTest, TheFirstAnsweredAddressIsLearntForThirtySeconds) {
  SetThreadClock(5000000);
  DnsAnswer answer;
  ASSERT_TRUE(answer.addresses.push_back(IpAddr(0, 0xCB007146)));
  ASSERT_TRUE(answer.addresses.push_back(IpAddr(0, 0xCB007147)));
  PktInfo packet(nullptr, 0, 0, nullptr);
  Tuple tuple;
  lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
  EXPECT_EQ(p()->OnDnsAnswer(&answer, packet, tuple, conn), kNoMatch);
  DeliverPendingEvents();
  EXPECT_EQ(rig_.ports->RuleCount(), 5u + 1u);
  EXPECT_EQ(Run(kTransportTcp, {{0, "data"}}, 0xCB007146), "IP TCP CLUBBOX");
  EXPECT_EQ(Run(kTransportTcp, {{0, "data"}}, 0xCB007147), "IP TCP");
  SetThreadClock(5000000 + 31000000 + 31000000);
  EXPECT_EQ(Run(kTransportTcp, {{0, "data"}}, 0xCB007146), "IP TCP");
  SetThreadClock(0);
}

TEST_F(PdboxTest, AnswersThatCannotNameOneServerTeachNothing) {
  PktInfo packet(nullptr, 0, 0, nullptr);
  Tuple tuple;
  lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
  for (uint32_t address : {0u, 0xE0000001u, 0xFFFFFFFFu}) {
    DnsAnswer answer;
    ASSERT_TRUE(answer.addresses.push_back(IpAddr(0, address)));
    p()->OnDnsAnswer(&answer, packet, tuple, conn);
  }
  DnsAnswer empty;
  p()->OnDnsAnswer(&empty, packet, tuple, conn);
  DeliverPendingEvents();
  EXPECT_EQ(rig_.ports->RuleCount(), 5u);
  // Nor a record of another size or transport.
  Endpoint e;
  e.address = IpAddr(0, 0xCB007146);
  e.transport = kTransportUdp;
  p()->OnServerEvent(&e, sizeof e);
  e.transport = kTransportTcp;
  p()->OnServerEvent(&e, sizeof e - 1);
  EXPECT_EQ(rig_.ports->RuleCount(), 5u);
}

TEST_F(PdboxTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig_, 5); }

// Every opening, changed a byte at a time, cut and split: each ends in a
// decision or a wait, never a read past what the connection holds.
TEST_F(PdboxTest, MutatedOpeningsAreReadWithinTheirBytes) {
  const Session sessions[] = {
      {{0, Bytes({0x08, 0x48, 0x80}, 12)}, {1, Bytes({0x08, 0x48, 0x80}, 8)}},
      {{0, Bytes({2, 0, 0, 0, 0, 0, 0, 0, 1})}, {1, Bytes({2, 0, 0, 0, 0, 0, 0, 0, 0x0C})}},
      {{0, ControlHeader(40)}},
      {{0, TransferHeader(60)}},
      {{1, Bytes({0, 0, 1, 3}, 10)}, {0, Bytes({0, 0, 1, 3}, 10)}},
      {{1, std::string("()$SS_xx_TEXyz")}},
  };
  for (const Session& valid : sessions) {
    EXPECT_GT(ForEachMutation(valid,
                              [&](const Session& s) {
                                lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 7000);
                                for (const SessionStep& step : s) w->Send(step.direction, step.bytes);
                              }),
              0u);
  }
  EXPECT_GT(ForEachMutation({{0, Bytes({0x66, 0x0B, 0x14, 0, 0, 0}, 8)}},
                            [&](const Session& s) { FlowTo(kTransportUdp, 7001)->Send(0, s[0].bytes); }),
            0u);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// Wherever a row's first-data test refuses, the first call answers no
// match and keeps nothing; the bodies are each row's first messages.
TEST(PdboxFirstData, RefusedFirstDataIsNoMatch) {
  EventDelivery delivery;
  FirstCallRig<PdboxInspector> rig{&PdboxInspector::InitPlugin};
  rig.SweepRows({
      {0, PdboxInspector::kGreetingTest, {Bytes({0x08, 0x48, 0x80}, 12), Bytes({0x05, 0x06, 0x07, 1, 0, 0, 0, 0})}},
      {1, PdboxInspector::kHeaderTest, {ControlHeader(40), TransferHeader(44)}},
      {2, PdboxInspector::kHandshakeTest, {Bytes({2, 2, 0x21, 9, 9, 2, 0, 0}), Bytes({2, 0, 0, 0, 0, 0, 0, 0, 1})}},
      {3, PdboxInspector::kUdpTest, {Bytes({0x66, 0x0B, 0x14, 0, 0, 0}, 20)}},
      {4, PdboxInspector::kClubboxTest, {Bytes({0, 0, 0, 1, 0x11}, 8), Bytes({0, 0, 1, 3}), "()$SS_xx_TEXT"}},
  });
}

}  // namespace
}  // namespace zorv::testing
