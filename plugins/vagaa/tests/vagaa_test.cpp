// The vagaa plug-in: the TCP size test with the first packet's entropy at
// its threshold, the datagram table, markers and list answers, and both
// through the store's chain.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "testkit/chain_first_test.h"
#include "testkit/first_call_rig.h"
#include "testkit/port_rule_rig.h"
#include "testkit/recogniser_test_support.h"
#include "testkit/mutation_support.h"
#include "zorv/flow_buffer.h"
#include "vagaa_inspector.h"

namespace zorv::testing {
namespace {

using Datagram = VagaaInspector::Datagram;

std::string Random(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::string d(n, '\0');
  for (char& c : d) c = static_cast<char>(g() & 0xFF);
  return d;
}

// A view of `bytes` as one packet of a direction.
struct Packet {
  Packet(const std::string& bytes, uint32_t direction, uint64_t mine = 1, uint64_t theirs = 0) {
    buffer.Append(bytes.data(), bytes.size());
    view.data = &buffer;
    view.start = 0;
    view.size = bytes.size();
    view.direction = direction;
    view.mine = mine;
    view.theirs = theirs;
  }
  FlowBuffer buffer;
  PacketView view;
};

TEST(VagaaTcp, SizesAndTheFirstPacketsEntropy) {
  struct Case {
    const char* what;
    size_t size;
    uint32_t direction;
    uint64_t mine, theirs;
    uint8_t entropy;
    uint32_t result;
  } cases[] = {
      {"first client packet of 227 at 90", 227, 0, 1, 0, 90, kMoreData},
      {"first client packet of 227 at 89", 227, 0, 1, 0, 89, kNoMatch},
      {"first client packet of 110", 110, 0, 1, 0, 200, kMoreData},
      {"first client packet of 111", 111, 0, 1, 0, 200, kNoMatch},
      {"first packet from the server", 34, 1, 1, 0, 255, kNoMatch},
      {"server answer of 34", 34, 1, 1, 1, 0, kDone},
      {"server answer of 170", 170, 1, 1, 1, 0, kDone},
      {"server answer of 181", 181, 1, 1, 1, 0, kDone},
      {"server answer of 182", 182, 1, 1, 1, 0, kNoMatch},
      {"server answer of 169", 169, 1, 1, 1, 0, kNoMatch},
      {"later client packet of 14", 14, 0, 2, 0, 0, kDone},
      {"later client packet of 26", 26, 0, 2, 1, 0, kDone},
      {"later client packet of 52", 52, 0, 3, 1, 0, kDone},
      {"later client packet of 115", 115, 0, 2, 1, 0, kDone},
      {"later client packet of 227", 227, 0, 2, 1, 255, kNoMatch},
  };
  for (const Case& c : cases) {
    Packet p(std::string(c.size, 'v'), c.direction, c.mine, c.theirs);
    EXPECT_EQ(VagaaInspector::CheckTcp(p.view, c.entropy), c.result) << c.what;
  }
}

std::string Datagram2(uint8_t b0, uint8_t b1, size_t size, uint8_t b2 = 0, uint8_t b3 = 0) {
  std::string d(size, '\x33');
  d[0] = static_cast<char>(b0);
  if (size > 1) d[1] = static_cast<char>(b1);
  if (size > 2) d[2] = static_cast<char>(b2);
  if (size > 3) d[3] = static_cast<char>(b3);
  return d;
}

std::string ListAnswer(uint16_t count, size_t size) {
  std::string d = Datagram2(0x77, 0xF9, size);
  d[18] = static_cast<char>(count & 0xFF);
  d[19] = static_cast<char>(count >> 8);
  return d;
}

TEST(VagaaUdp, TheMessageTableMarkersAndLists) {
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t direction;
    Datagram result;
  } cases[] = {
      {"code 1 from the client, zeros", Datagram2(0xFF, 1, 10), 0, Datagram::kMatch},
      {"code 1 from the client, not zero", Datagram2(0xFF, 1, 10, 0, 1), 0, Datagram::kNoMatch},
      {"code 1 from the server", Datagram2(0xFF, 1, 10), 1, Datagram::kNoMatch},
      {"code 1 of 11 bytes", Datagram2(0xFF, 1, 11), 0, Datagram::kNoMatch},
      {"code 2 from the server", Datagram2(0xFF, 2, 14), 1, Datagram::kMatch},
      {"code 3 both ways", Datagram2(0xFF, 3, 16, 9, 9), 0, Datagram::kCandidate},
      {"code 3 answer", Datagram2(0xFF, 3, 4, 9, 9), 1, Datagram::kCandidate},
      {"code 9 answer with zeros", Datagram2(0xFF, 9, 4), 1, Datagram::kMatch},
      {"code 10 request", Datagram2(0xFF, 10, 4), 0, Datagram::kMatch},
      {"code 10 answer", Datagram2(0xFF, 10, 8, 5, 5), 1, Datagram::kCandidate},
      {"code 12 is never sent", Datagram2(0xFF, 12, 4), 0, Datagram::kNoMatch},
      {"code 13 of 512 from the client", Datagram2(0xFF, 13, 512, 7, 7), 0, Datagram::kCandidate},
      {"code 13 of 512 from the server", Datagram2(0xFF, 13, 512, 7, 7), 1, Datagram::kCandidate},
      {"code 17 answer", Datagram2(0xFF, 17, 12, 1, 1), 1, Datagram::kCandidate},
      {"code 18 is no code", Datagram2(0xFF, 18, 12), 0, Datagram::kNoMatch},
      {"code 0 is no code", Datagram2(0xFF, 0, 12), 0, Datagram::kNoMatch},
      {"three bytes", Datagram2(0xFF, 1, 3), 0, Datagram::kNoMatch},
      {"list request A", Datagram2(0x77, 0xF0, 148), 0, Datagram::kCandidate},
      {"list request A answered", Datagram2(0x77, 0xF0, 148), 1, Datagram::kNoMatch},
      {"list request B", Datagram2(0x77, 0xF1, 18), 0, Datagram::kCandidate},
      {"list request B of 19", Datagram2(0x77, 0xF1, 19), 0, Datagram::kNoMatch},
      {"list of two entries", ListAnswer(2, 54), 1, Datagram::kMatch},
      {"list of two entries, 53 bytes", ListAnswer(2, 53), 1, Datagram::kNoMatch},
      {"empty list", ListAnswer(0, 20), 1, Datagram::kMatch},
      {"list from the client", ListAnswer(2, 54), 0, Datagram::kNoMatch},
      {"list header cut", Datagram2(0x77, 0xF9, 19), 1, Datagram::kNoMatch},
      {"other 0x77 kind", Datagram2(0x77, 0xF2, 40), 0, Datagram::kNoMatch},
      {"client marker", "Vagaa 2.6", 0, Datagram::kMatch},
      {"version marker", "VG2657-x", 1, Datagram::kMatch},
      {"report marker", "Report Ack = 1", 0, Datagram::kMatch},
      {"report marker in 12 bytes", "Report Ack =", 0, Datagram::kNoMatch},
      {"lower case", "vagaa 2.6", 0, Datagram::kNoMatch},
  };
  for (const Case& c : cases) {
    Packet p(c.bytes, c.direction);
    EXPECT_EQ(VagaaInspector::CheckDatagram(p.view), c.result) << c.what;
  }
}

class VagaaTest : public ::testing::Test {
 protected:
  bool Named(uint8_t proto, std::initializer_list<std::pair<uint8_t, std::string>> pieces) {
    lyx::intrusive_ptr<Wire> w = FlowTo(proto, 4000);
    for (const auto& [d, bytes] : pieces) w->Send(d, bytes);
    return w->app_stack.Current() == rig_.own()->ProtocolId();
  }
  PortRuleRig<VagaaInspector> rig_{&VagaaInspector::InitPlugin};
};

TEST_F(VagaaTest, ARandomFirstPacketAndItsAnswer) {
  EXPECT_TRUE(Named(kTransportTcp, {{0, Random(227, 1)}, {1, std::string(34, 'a')}}));
  EXPECT_TRUE(Named(kTransportTcp, {{0, Random(110, 2)}, {0, std::string(52, 'a')}}));
  // Text of the right size is not random enough.
  EXPECT_FALSE(Named(kTransportTcp, {{0, std::string(227, 'a')}, {1, std::string(34, 'a')}}));
  EXPECT_FALSE(Named(kTransportTcp, {{0, Random(227, 3)}, {1, std::string(35, 'a')}}));
  // Random bytes of another size are refused at the first packet.
  EXPECT_FALSE(Named(kTransportTcp, {{0, Random(226, 4)}, {1, std::string(34, 'a')}}));
  EXPECT_FALSE(Named(kTransportTcp, {{0, Random(111, 5)}, {0, std::string(52, 'a')}}));
}

TEST_F(VagaaTest, DatagramsThroughTheChain) {
  EXPECT_TRUE(Named(kTransportUdp, {{0, Datagram2(0xFF, 1, 10)}}));
  EXPECT_TRUE(Named(kTransportUdp, {{0, Datagram2(0xFF, 13, 512, 1, 1)}, {1, Datagram2(0xFF, 13, 512, 1, 1)}}));
  // One candidate alone is not enough.
  EXPECT_FALSE(Named(kTransportUdp, {{0, Datagram2(0xFF, 13, 512, 1, 1)}}));
  EXPECT_FALSE(Named(kTransportUdp, {{0, Datagram2(0xFF, 13, 512, 1, 1)}, {1, "something else"}}));
}

// Each any-port rule carries its test into the chain it builds.
TEST_F(VagaaTest, TheAnyPortRulesCarryTheirFirstDataTests) {
  EXPECT_EQ(ChainEntryTest(*rig_.ports, kTransportTcp, 40000, 4000), &VagaaInspector::kTcpFirstTest);
  EXPECT_EQ(ChainEntryTest(*rig_.ports, kTransportUdp, 40000, 4000), &VagaaInspector::kUdpFirstTest);
}

// Wherever a rule's test refuses, the first call refuses with no other
// effect: the bodies are random bytes (the entropy the first TCP packet
// needs) and each kind of datagram the table and markers accept.
TEST(VagaaFirstData, WhatTheTestsRefuseTheFirstCallRefuses) {
  FirstCallRig<VagaaInspector> rig{&VagaaInspector::InitPlugin};
  FirstDataSweep sweep;
  sweep.bodies = {Random(1460, 7), Datagram2(0xFF, 13, 512, 1, 1), Datagram2(0x77, 0xF0, 148), "Vagaa 2.6.7.6 hi",
                  "Report Ack = 1"};
  sweep.sizes = {10, 18, 34, 52, 110, 115, 148, 170, 181, 512};
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

TEST_F(VagaaTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig_, 2); }

TEST_F(VagaaTest, MutatedDatagramsAreReadWithinTheirBytes) {
  std::string list(54, '\x10');
  list[0] = '\x77';
  list[1] = '\xF9';
  list[18] = 2;
  const Session valid = {{0, Datagram2(0x77, 0xF1, 18)}, {1, list}, {0, Datagram2(0xFF, 8, 22)},
                         {0, "Report Ack = 7"}};
  EXPECT_GT(ForEachMutation(valid,
                            [&](const Session& s) {
                              lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 4000);
                              for (const SessionStep& step : s) w->Send(step.direction, step.bytes);
                            }),
            0u);
}

}  // namespace
}  // namespace zorv::testing
