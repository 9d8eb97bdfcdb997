// The freenet plug-in: the packet-size machine as a table of steps, and
// flows through it on the test thread against an IP and port store of the
// test's own, with the limits on misses and packets and the learnt
// endpoints.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "testkit/recogniser_test_support.h"
#include "framework/sync_serializers.h"
#include "zorv/host_services.h"
#include "freenet_inspector.h"
#include "freenet_machine.h"

namespace zorv::testing {
namespace {

using freenet::Step;

TEST(FreenetMachine, EveryStateMovesStaysOrMisses) {
  struct Case {
    uint8_t state;
    uint8_t direction;
    uint64_t size;
    Step step;
    uint8_t next;
  } cases[] = {
      {0, 0, 200, Step::kMoved, 1},    {0, 0, 305, Step::kMoved, 1},    {0, 0, 306, Step::kMissed, 0},
      {0, 1, 250, Step::kStayed, 0},   {0, 1, 199, Step::kMissed, 0},
      {1, 0, 400, Step::kStayed, 1},   {1, 0, 401, Step::kMoved, 6},    {1, 0, 450, Step::kMoved, 6},
      {1, 0, 501, Step::kMissed, 1},   {1, 1, 200, Step::kMoved, 2},    {1, 1, 500, Step::kStayed, 1},
      {1, 1, 199, Step::kMissed, 1},
      {2, 0, 250, Step::kMissed, 2},   {2, 0, 299, Step::kMissed, 2},   {2, 0, 300, Step::kMoved, 3},
      {2, 1, 250, Step::kMoved, 3},    {2, 1, 1501, Step::kMissed, 2},
      {3, 0, 1500, Step::kStayed, 3},  {3, 1, 200, Step::kMoved, 4},    {3, 1, 150, Step::kMissed, 3},
      {4, 0, 120, Step::kMoved, 5},    {4, 0, 150, Step::kMissed, 4},   {4, 0, 200, Step::kStayed, 4},
      {4, 1, 120, Step::kStayed, 4},   {4, 1, 200, Step::kMoved, 5},    {4, 1, 99, Step::kMissed, 4},
      {5, 0, 100, Step::kMoved, freenet::kAccepted},                    {5, 0, 99, Step::kMissed, 5},
      {5, 1, 1500, Step::kStayed, 5},
      {6, 0, 90, Step::kMoved, 7},     {6, 0, 89, Step::kMissed, 6},    {6, 1, 90, Step::kStayed, 6},
      {7, 0, 130, Step::kMoved, 8},    {7, 0, 131, Step::kMissed, 7},   {7, 1, 100, Step::kStayed, 7},
      {8, 0, 1500, Step::kMoved, freenet::kAccepted},                   {8, 0, 1501, Step::kMissed, 8},
      {8, 1, 100, Step::kStayed, 8},
      // No state beyond the last: every packet misses.
      {9, 0, 250, Step::kMissed, 9},
  };
  for (const Case& c : cases) {
    uint8_t next = 0xEE;
    EXPECT_EQ(freenet::Advance(c.state, c.direction, c.size, &next), c.step)
        << "state " << int(c.state) << " direction " << int(c.direction) << " size " << c.size;
    EXPECT_EQ(next, c.next) << "state " << int(c.state) << " size " << c.size;
  }
}

class FreenetTest : public ::testing::Test {
 protected:
  FreenetInspector* f() const { return rig_.own(); }
  lyx::intrusive_ptr<Wire> NewFlow(uint16_t port = 31337) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, port);
    w->key = ++key_;
    return w;
  }
  // The packets in turn ({direction, size}); the state word after the last.
  // Each packet opens with bytes of its own, as ciphertext does.
  uint32_t Run(Wire& w, const std::vector<std::pair<uint8_t, size_t>>& packets) {
    uint32_t state = 0;
    for (const auto& [d, n] : packets) {
      std::string bytes(n, '\xA5');
      ++counter_;
      if (n >= 2) {
        bytes[0] = static_cast<char>(counter_ >> 8);
        bytes[1] = static_cast<char>(counter_);
      }
      state = w.Send(d, bytes);
    }
    return state;
  }
  bool Named(Wire& w) const { return w.app_stack.Current() == f()->ProtocolId(); }

  EventDelivery delivery_;
  PortRuleRig<FreenetInspector> rig_{&FreenetInspector::InitPlugin};
  uint64_t key_ = 100;
  uint16_t counter_ = 0x3000;
};

TEST_F(FreenetTest, BothRoadsLeadToFreenet) {
  lyx::intrusive_ptr<Wire> exchange = NewFlow();
  Run(*exchange, {{0, 250}, {1, 300}, {0, 1000}, {1, 1000}, {1, 700}, {0, 100}});
  EXPECT_TRUE(Named(*exchange));
  lyx::intrusive_ptr<Wire> one_way = NewFlow(31338);
  Run(*one_way, {{0, 250}, {0, 450}, {0, 90}, {0, 100}, {0, 1500}});
  EXPECT_TRUE(Named(*one_way));
  EXPECT_EQ(f()->FlowCount(), 0u);
}

TEST_F(FreenetTest, PacketsBeforeTheEntryWaitFifteenPackets) {
  lyx::intrusive_ptr<Wire> w = NewFlow();
  std::vector<std::pair<uint8_t, size_t>> small(15, {0, 199});
  EXPECT_EQ(Run(*w, small), kMoreData);
  EXPECT_EQ(f()->FlowCount(), 0u);
  // The 16th packet, whatever its size outside the entry range, ends it.
  EXPECT_EQ(Run(*w, {{1, 306}}), kDone);  // the chain is empty: done with the flow
  EXPECT_FALSE(Named(*w));
  // An entry packet after 15 others still opens the machine.
  lyx::intrusive_ptr<Wire> late = NewFlow(31338);
  Run(*late, small);
  Run(*late, {{0, 250}});
  EXPECT_EQ(f()->FlowCount(), 1u);
}

// Past the bound the flow followed longest ago gives way: a new flow is
// still followed to the end, and the eviction is counted.
TEST_F(FreenetTest, PastTheBoundTheNextFlowIsFollowedAndTheEvictionCounted) {
  std::vector<lyx::intrusive_ptr<Wire>> flows;
  for (uint64_t i = 0; i < FreenetInspector::kMaxFlows; ++i) {
    flows.push_back(NewFlow());
    Run(*flows.back(), {{0, 250}});
  }
  ASSERT_EQ(f()->FlowCount(), FreenetInspector::kMaxFlows);
  const uint64_t evicted = TotalTableEvictions();
  lyx::intrusive_ptr<Wire> fresh = NewFlow(31338);
  Run(*fresh, {{0, 250}, {1, 300}, {0, 1000}, {1, 1000}, {1, 700}, {0, 100}});
  EXPECT_TRUE(Named(*fresh));
  EXPECT_EQ(TotalTableEvictions() - evicted, 1u);
  EXPECT_EQ(f()->FlowCount(), FreenetInspector::kMaxFlows - 1);  // the named flow left the table
}

TEST_F(FreenetTest, AnAnswerOfEntrySizeStaysInTheFirstState) {
  lyx::intrusive_ptr<Wire> w = NewFlow();
  // The answer creates the state and stays (no miss); the opener then
  // walks the one-way road.
  Run(*w, {{1, 250}, {0, 250}, {0, 450}, {0, 90}, {0, 100}, {0, 100}});
  EXPECT_TRUE(Named(*w));
}

TEST_F(FreenetTest, TheSixteenthMissEndsTheFlow) {
  lyx::intrusive_ptr<Wire> w = NewFlow();
  Run(*w, {{0, 250}});
  std::vector<std::pair<uint8_t, size_t>> misses(15, {0, 50});
  EXPECT_EQ(Run(*w, misses), kMoreData);
  EXPECT_EQ(f()->FlowCount(), 1u);
  EXPECT_EQ(Run(*w, {{0, 50}}), kDone);
  EXPECT_EQ(f()->FlowCount(), 0u);
  EXPECT_FALSE(Named(*w));
}

TEST_F(FreenetTest, TheThirtyFirstPacketEndsAFlowThatStays) {
  lyx::intrusive_ptr<Wire> w = NewFlow();
  Run(*w, {{0, 250}});
  // Answers of 401..500 keep state 1 without a miss.
  std::vector<std::pair<uint8_t, size_t>> stays(29, {1, 450});
  EXPECT_EQ(Run(*w, stays), kMoreData);
  EXPECT_EQ(Run(*w, {{1, 450}}), kDone);
  EXPECT_EQ(f()->FlowCount(), 0u);
  EXPECT_FALSE(Named(*w));
}

TEST_F(FreenetTest, AConnectionEventForgetsTheFlow) {
  lyx::intrusive_ptr<Wire> w = NewFlow();
  Run(*w, {{0, 250}, {0, 450}});
  ASSERT_EQ(f()->FlowCount(), 1u);
  lyx::intrusive_ptr<Conn> conn(w.get());
  f()->OnEvent(conn, Inspector::Stop);
  EXPECT_EQ(f()->FlowCount(), 0u);
}

TEST_F(FreenetTest, BothEndpointsAreLearntWithTheFlowsTransport) {
  lyx::intrusive_ptr<Wire> w = NewFlow(31339);
  Run(*w, {{0, 250}, {0, 450}, {0, 90}, {0, 100}, {0, 100}});
  ASSERT_TRUE(Named(*w));
  DeliverPendingEvents();
  EXPECT_EQ(rig_.ports->RuleCount(), 1u + 2u);
  // A later UDP flow from the client's endpoint to anywhere is named at
  // once; TCP to the same endpoints is not.
  lyx::intrusive_ptr<Wire> later = NewFlow(9);
  later->Send(0, "x");
  EXPECT_TRUE(Named(*later));
  lyx::intrusive_ptr<Wire> tcp = FlowTo(kTransportTcp, 31339);
  tcp->Send(0, "x");
  EXPECT_NE(tcp->app_stack.Current(), f()->ProtocolId());
}

TEST_F(FreenetTest, EventsAreCheckedRecordByRecord) {
  Endpoint sides[2];
  sides[0].address = IpAddr(0, 0xC6336401);
  sides[0].port = 5000;
  sides[0].transport = kTransportUdp;
  sides[1].address = IpAddr(0, 0xE0000001);  // a group
  sides[1].port = 5000;
  sides[1].transport = kTransportUdp;
  f()->OnPeerEvent(sides, sizeof sides);
  EXPECT_EQ(rig_.ports->RuleCount(), 1u + 1u);
  f()->OnPeerEvent(sides, sizeof sides - 1);
  f()->OnPeerEvent(sides, sizeof(Endpoint));
  EXPECT_EQ(rig_.ports->RuleCount(), 1u + 1u);
}

TEST_F(FreenetTest, TheBytesOfAPacketNeverCount) {
  // Packets of one direction that all open alike (an RTP version and
  // payload type, a DTLS record's type and version, or one repeated
  // filler) walk the one-way road by their sizes as any others do.
  for (const std::string opening : {std::string("\x90\x78"), std::string("\x17\xFE"), std::string("\x42\x42")}) {
    lyx::intrusive_ptr<Wire> w = NewFlow();
    uint32_t state = 0;
    uint8_t seq = 0;
    for (size_t n : {250, 450, 90, 100, 100}) {
      std::string bytes = opening + std::string(n - 2, static_cast<char>(seq++));
      state = w->Send(0, bytes);
    }
    EXPECT_EQ(state, kDone) << "opening " << static_cast<int>(static_cast<uint8_t>(opening[0]));
    EXPECT_TRUE(Named(*w));
    EXPECT_EQ(f()->FlowCount(), 0u);
  }
}

TEST_F(FreenetTest, TheRuleLeavesWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig_, 1); }

}  // namespace
}  // namespace zorv::testing
