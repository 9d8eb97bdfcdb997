// The share plug-in: the size points, the score and entropy at their
// thresholds, connections through the store's chain, and the learnt
// endpoints of a named connection.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "testkit/recogniser_test_support.h"
#include "framework/sync_serializers.h"
#include "share_inspector.h"
#include "share_score.h"

namespace zorv::testing {
namespace {

std::string Random(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::string d(n, '\0');
  for (char& c : d) c = static_cast<char>(g() & 0xFF);
  return d;
}

TEST(ShareScore, PointsPerPacket) {
  struct Case {
    uint32_t index;
    uint64_t size;
    uint32_t points;
  } cases[] = {
      {0, 156, 25}, {0, 158, 25}, {0, 154, 25}, {0, 159, 24},  // 25 x 158 / 159
      {0, 0, 12},                                              // 25 x 158 / 312
      {1, 2, 25},   {1, 4, 12},   {1, 3, 16},                  // 25 x 2 / 3
      {2, 887, 25}, {2, 907, 25}, {2, 867, 25}, {2, 908, 24},  // 25 x 907 / 908
      {3, 2, 25},   {3, 0, 12},   {4, 2, 0},                     // no fifth packet
  };
  for (const Case& c : cases)
    EXPECT_EQ(share::SizePoints(c.index, c.size), c.points) << c.index << " " << c.size;
}

TEST(ShareScore, ScoreAndEntropyAtTheirThresholds) {
  EXPECT_TRUE(share::Passes(90, 90));
  EXPECT_TRUE(share::Passes(100, 255));
  EXPECT_FALSE(share::Passes(89, 255));
  EXPECT_FALSE(share::Passes(100, 89));
  // Three exact packets and 15 points from the fourth are enough.
  EXPECT_TRUE(share::Passes(75 + 15, 90));
  EXPECT_FALSE(share::Passes(75 + 14, 90));
}

class ShareTest : public ::testing::Test {
 protected:
  ShareInspector* s() const { return rig_.own(); }
  lyx::intrusive_ptr<Wire> Flow(uint16_t port, std::initializer_list<std::pair<uint8_t, std::string>> pieces) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, port);
    w->key = ++key_;
    for (const auto& [d, bytes] : pieces) w->Send(d, bytes);
    return w;
  }
  bool Named(Wire& w) const { return w.app_stack.Current() == s()->ProtocolId(); }

  EventDelivery delivery_;
  PortRuleRig<ShareInspector> rig_{&ShareInspector::InitPlugin};
  uint64_t key_ = 0;
};

const std::string kRandomPair = "\x9C\x21";

TEST_F(ShareTest, TheAcceptingSideSpeaksFirst) {
  lyx::intrusive_ptr<Wire> w =
      Flow(5000, {{1, Random(156, 1)}, {0, "ab"}, {1, Random(887, 2)}, {0, kRandomPair}});
  EXPECT_TRUE(Named(*w));
  lyx::intrusive_ptr<Wire> opener =
      Flow(5001, {{0, Random(156, 1)}, {1, "ab"}, {0, Random(887, 2)}, {1, kRandomPair}});
  EXPECT_FALSE(Named(*opener));
}

TEST_F(ShareTest, SizesAtTheEdgeOfTheirTolerance) {
  EXPECT_TRUE(Named(*Flow(5000, {{1, Random(158, 3)}, {0, "ab"}, {1, Random(907, 4)}, {1, kRandomPair}})));
  // A 4-byte opening is skipped; a second one is scored (12 points).
  EXPECT_TRUE(Named(*Flow(5001, {{1, "abcd"}, {1, Random(156, 5)}, {0, "ab"}, {1, Random(887, 6)},
                                 {0, kRandomPair}})));
  EXPECT_FALSE(Named(*Flow(5002, {{1, "abcd"}, {0, "abcd"}, {1, Random(887, 7)}, {0, kRandomPair}})));
}

TEST_F(ShareTest, TheFourthPacketMustLookRandom) {
  EXPECT_FALSE(Named(*Flow(5000, {{1, Random(156, 8)}, {0, "ab"}, {1, Random(887, 9)}, {0, "aa"}})));
  EXPECT_EQ(s()->ConnectionCount(), 0u);
}

TEST_F(ShareTest, BothEndpointsAreLearnt) {
  lyx::intrusive_ptr<Wire> w =
      Flow(5000, {{1, Random(156, 1)}, {0, "ab"}, {1, Random(887, 2)}, {0, kRandomPair}});
  ASSERT_TRUE(Named(*w));
  DeliverPendingEvents();
  EXPECT_EQ(rig_.ports->RuleCount(), 1u + 2u);
  // A later connection to the server's endpoint is named from its first
  // packet, whoever speaks.
  lyx::intrusive_ptr<Wire> later = FlowTo(kTransportTcp, 5000, 41000);
  later->Send(0, "x");
  EXPECT_TRUE(Named(*later));
}

TEST_F(ShareTest, EventsOfAnyOtherSizeAreDropped) {
  Endpoint sides[2];
  sides[0].address = IpAddr(0, 0xC6336401);
  sides[0].port = 5000;
  sides[1].address = IpAddr();  // "any": never a rule
  sides[1].port = 5000;
  s()->OnPeerEvent(sides, sizeof sides);
  EXPECT_EQ(rig_.ports->RuleCount(), 1u + 1u);
  s()->OnPeerEvent(sides, sizeof(Endpoint));
  EXPECT_EQ(rig_.ports->RuleCount(), 1u + 1u);
}

TEST_F(ShareTest, TheRuleLeavesWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig_, 1); }

}  // namespace
}  // namespace zorv::testing
