// The winny plug-in: RC4 against RFC 6229, the sealed opening message,
// the TCP header in front of a payload, the traffic-shape tests at their
// thresholds (the random-bytes score forced at its edge), the setting and
// the learnt peers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "stack_names.h"
#include "tcp_segment.h"
#include "testkit/event_delivery.h"
#include "testkit/forced_entropy.h"
#include "testkit/hex_text.h"
#include "testkit/mutation_support.h"
#include "testkit/port_rule_rig.h"
#include "traffic_shape.h"
#include "winny_handshake.h"
#include "winny_inspector.h"
#include "zorv/app_stack.h"
#include "zorv/configuration.h"
#include "zorv/flow_buffer.h"
#include "zorv/ip_port_rule_store.h"

namespace zorv::testing {
namespace {

using winny::TrafficShape;
using winny::WinnyInspector;

std::string Random(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::string d(n, '\0');
  for (char& c : d) c = static_cast<char>(g() & 0xFF);
  return d;
}

// ---- RC4 and the opening message ----

TEST(WinnyRc4Test, KeystreamsAreThoseOfRfc6229) {
  struct Case {
    std::vector<uint8_t> key;
    std::string first16;
  };
  const Case cases[] = {
      {{0x01, 0x02, 0x03, 0x04, 0x05}, "b2396305f03dc027ccc3524a0a1118a8"},
      {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}, "293f02d47f37c9b633f2af5285feb46b"},
      {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10},
       "9ac7cc9a609d1ef7b2932899cde41b97"},
  };
  for (const Case& c : cases) {
    uint8_t stream[16] = {};
    winny::Rc4(c.key.data(), static_cast<uint32_t>(c.key.size()), stream, sizeof stream);
    EXPECT_EQ(HexText(stream, sizeof stream), c.first16) << c.key.size();
  }
  uint8_t untouched[4] = {1, 2, 3, 4};
  winny::Rc4(nullptr, 4, untouched, 4);
  winny::Rc4(untouched, 0, untouched, 4);
  EXPECT_EQ(HexText(untouched, 4), "01020304");
}

// An opening message: two bytes, the key, the sealed five bytes.
std::string Opening(const std::string& key, const std::string& opened,
                    const std::string& lead = std::string("\x0b\x00", 2)) {
  std::string sealed = opened;
  winny::Rc4(reinterpret_cast<const uint8_t*>(key.data()), 4, reinterpret_cast<uint8_t*>(&sealed[0]),
             static_cast<uint32_t>(sealed.size()));
  return lead + key + sealed;
}

const std::string kOpened("\x01\x00\x00\x00\x61", 5);

TEST(WinnyHandshakeTest, ElevenBytesWhoseSealedTailOpensToTheMarker) {
  struct Case {
    const char* what;
    std::string bytes;
    bool handshake;
  };
  const Case cases[] = {
      {"marker", Opening("\x9a\x31\x07\xee", kOpened), true},
      {"zero key", Opening(std::string(4, '\0'), kOpened), true},
      {"0x62", Opening("\x9a\x31\x07\xee", std::string("\x01\x00\x00\x00\x62", 5)), false},
      {"count 2", Opening("\x9a\x31\x07\xee", std::string("\x02\x00\x00\x00\x61", 5)), false},
      {"twelve bytes", Opening("\x9a\x31\x07\xee", kOpened) + "x", false},
      {"ten bytes", Opening("\x9a\x31\x07\xee", kOpened).substr(0, 10), false},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(winny::IsHandshake(b, b.Begin(), c.bytes.size()), c.handshake) << c.what;
  }
  FlowBuffer cut;
  const std::string m = Opening("\x9a\x31\x07\xee", kOpened);
  ASSERT_TRUE(cut.Append(m.data(), 8));
  EXPECT_FALSE(winny::IsHandshake(cut, cut.Begin(), 11));  // claims more than is buffered
}

// ---- the TCP header ----

std::string Frame(bool vlan, uint8_t version, uint8_t proto, uint8_t data_offset, uint8_t flags) {
  std::string f = std::string(12, '\x02');
  if (vlan) f += std::string("\x81\x00\x00\x05", 4);
  f += std::string("\x08\x00", 2);
  std::string ip(20, '\0');
  ip[0] = static_cast<char>((version << 4) | 5);
  ip[9] = static_cast<char>(proto);
  std::string tcp(data_offset * 4, '\0');
  tcp[12] = static_cast<char>(data_offset << 4);
  tcp[13] = static_cast<char>(flags);
  return f + ip + tcp;
}

TEST(WinnyTcpHeaderTest, TheOptionsAndPushOfTheHeaderBeforeThePayload) {
  constexpr int32_t kEth = 7;
  constexpr int32_t kIp = 8;
  struct Case {
    const char* what;
    std::string frame;
    int32_t first;
    bool found;
    uint32_t options;
    bool push;
  };
  const std::string plain = Frame(false, 4, 6, 5, 0x10);
  const Case cases[] = {
      {"no options", plain, kEth, true, 0, false},
      {"timestamps and push", Frame(false, 4, 6, 8, 0x18), kEth, true, 12, true},
      {"802.1Q tag", Frame(true, 4, 6, 8, 0x18), kEth, true, 12, true},
      {"raw IP", plain.substr(14), kIp, true, 0, false},
      {"IPv6 version", Frame(false, 6, 6, 5, 0x18), kEth, false, 0, false},
      {"UDP", Frame(false, 4, 17, 5, 0x18), kEth, false, 0, false},
      {"other first protocol", plain, 99, false, 0, false},
      {"header past the payload start", Frame(false, 4, 6, 15, 0x18).substr(0, 54 + 8), kEth, false, 0, false},
  };
  for (const Case& c : cases) {
    std::string frame = c.frame + "payload";
    AppStack stack;
    stack.Push(c.first, true);
    PktInfo packet(reinterpret_cast<const uint8_t*>(frame.data()), static_cast<uint32_t>(frame.size()),
                   static_cast<uint32_t>(c.frame.size()), nullptr);
    winny::TcpSegmentHeader h;
    EXPECT_EQ(winny::LocateTcpHeader(packet, stack, kEth, kIp, h), c.found) << c.what;
    EXPECT_EQ(h.option_bytes, c.options) << c.what;
    EXPECT_EQ(h.push, c.push) << c.what;
  }
  AppStack stack;
  stack.Push(kEth, true);
  PktInfo at_start(reinterpret_cast<const uint8_t*>(plain.data()), static_cast<uint32_t>(plain.size()), 0, nullptr);
  winny::TcpSegmentHeader h;
  EXPECT_FALSE(winny::LocateTcpHeader(at_start, stack, kEth, kIp, h));
}

// ---- the traffic shape ----

struct Segment {
  uint32_t d;
  uint64_t size;
  bool push;
};

// The packets through the steps that precede the random-bytes test; false
// when the full-size test refused one.
bool Feed(TrafficShape& shape, const std::vector<Segment>& segments) {
  for (const Segment& s : segments) {
    shape.CountPacket(s.size);
    shape.AddSegment(s.d, s.size, s.push);
    if (shape.packets() <= TrafficShape::kMssTestPackets && !shape.MssTest(s.d, s.size)) return false;
  }
  return true;
}

TEST(WinnyShapeTest, TheFirstFourPacketsNeedTwoFullSizeAndTwoFromTheInitiator) {
  struct Case {
    const char* what;
    std::vector<Segment> segments;
    bool passed;
  };
  const Case cases[] = {
      {"four full-size", {{0, 1460, false}, {0, 1460, false}, {1, 1460, false}, {1, 1460, false}}, true},
      {"multiples of 536", {{0, 1072, false}, {1, 536, false}, {0, 100, false}, {1, 9, false}}, true},
      {"one full-size", {{0, 1460, false}, {0, 100, false}, {1, 200, false}, {1, 300, false}}, false},
      {"one from the initiator", {{0, 1460, false}, {1, 1460, false}, {1, 1460, false}, {1, 1460, false}}, false},
      {"1472 is not 1460", {{0, 1472, false}, {0, 1472, false}, {1, 1460, false}, {1, 100, false}}, false},
      {"three packets decide nothing", {{1, 3, false}, {1, 3, false}, {1, 3, false}}, true},
  };
  for (const Case& c : cases) {
    TrafficShape shape;
    EXPECT_EQ(Feed(shape, c.segments), c.passed) << c.what;
  }
}

TEST(WinnyShapeTest, BurstsOfWholeSegmentsInBothDirectionsOrTwiceInOne) {
  struct Case {
    const char* what;
    std::vector<Segment> segments;
    bool bursts;
  };
  const Case cases[] = {
      {"a whole burst each way", {{0, 1460, false}, {0, 1460, false}, {1, 1460, false}, {1, 1460, false}}, true},
      {"only one way", {{0, 1460, false}, {0, 1460, false}, {1, 1460, false}}, false},
      {"single segments never count", {{0, 1460, false}, {1, 1460, false}, {0, 1460, false}, {1, 1460, false}}, false},
      {"two pushed bursts one way", {{0, 700, false}, {0, 760, true}, {0, 1000, false}, {0, 1920, true}}, true},
      {"a push splits a whole total", {{0, 1460, true}, {0, 1460, true}, {1, 1460, true}, {1, 1460, true}}, false},
      {"totals that are not whole", {{0, 1000, false}, {0, 1000, false}, {1, 700, false}, {1, 700, false}}, false},
  };
  for (const Case& c : cases) {
    TrafficShape shape;
    for (const Segment& s : c.segments) shape.AddSegment(s.d, s.size, s.push);
    EXPECT_EQ(shape.BurstTest(), c.bursts) << c.what;
  }
}

TEST(WinnyShapeTest, TheSizeStatisticsAtTheirEdges) {
  struct Case {
    const char* what;
    std::vector<uint64_t> sizes;  // cycled to 16 packets
    TrafficShape::Verdict verdict;
  };
  const Case cases[] = {
      {"mean 1169", {1169}, TrafficShape::kWinny},
      {"mean 1168 is 80 % exactly", {1168}, TrafficShape::kNotWinny},
      {"spread 546 (variance 298116)", {1460 + 546, 1460 - 546}, TrafficShape::kWinny},
      {"spread 547 (variance 299209)", {1460 + 547, 1460 - 547}, TrafficShape::kNotWinny},
      {"small segments", {300}, TrafficShape::kNotWinny},
  };
  for (const Case& c : cases) {
    TrafficShape shape;
    for (uint32_t i = 0; i < TrafficShape::kDecisionPacket; ++i) shape.CountPacket(c.sizes[i % c.sizes.size()]);
    EXPECT_EQ(shape.SizeStatistics(), c.verdict) << c.what;
  }
  TrafficShape other;
  other.SetMss(1400, 0);
  EXPECT_EQ(other.mss(0), 1400);
  EXPECT_EQ(other.mss(1), TrafficShape::kDefaultMss);  // 0 reads as the default
}

// ---- the plug-in ----

class WinnyTest : public ::testing::Test {
 protected:
  ~WinnyTest() override { Configuration::Update(WinnyInspector::kAggressivenessKey, "0"); }
  static void Aggressiveness(const char* value) {
    ASSERT_TRUE(Configuration::Update(WinnyInspector::kAggressivenessKey, value));
  }
  // The flow's names after each piece {direction, bytes}.
  std::vector<std::string> Run(const std::vector<std::pair<uint8_t, std::string>>& pieces, uint16_t port = 7743) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, port);
    std::vector<std::string> names;
    for (const auto& [d, bytes] : pieces) {
      w->Send(d, bytes);
      names.push_back(ProtocolNames(w->app_stack));
    }
    return names;
  }
  EventDelivery delivery;
  PortRuleRig<WinnyInspector> rig{&WinnyInspector::InitPlugin};
};

TEST_F(WinnyTest, TheSettingTakesZeroOrOne) {
  const std::pair<const char*, bool> cases[] = {{"0", true}, {"1", true}, {"2", false}, {"-1", false}, {"abc", true}};
  for (const auto& [value, valid] : cases)
    EXPECT_EQ(WinnyInspector::ValidateSetting(WinnyInspector::kAggressivenessKey, "0", value), valid) << value;
  EXPECT_FALSE(WinnyInspector::ValidateSetting("winny.other", "0", "1"));
  Aggressiveness("1");
  EXPECT_EQ(rig.own()->aggressiveness(), 1);
  EXPECT_FALSE(Configuration::Update(WinnyInspector::kAggressivenessKey, "2"));
  EXPECT_EQ(rig.own()->aggressiveness(), 1);
}

TEST_F(WinnyTest, TheOpeningMessageNamesWinnyAndTeachesTheResponder) {
  const uint64_t rules = rig.ports->RuleCount();
  EXPECT_EQ(Run({{0, Opening("\x9a\x31\x07\xee", kOpened)}}), std::vector<std::string>{"IP TCP WINNY"});
  DeliverPendingEvents();
  EXPECT_EQ(rig.ports->RuleCount(), rules + 1);
  // A later connection to the learnt peer is named at once.
  EXPECT_EQ(Run({{0, "GET / HTTP/1.0\r\n\r\n"}}), std::vector<std::string>{"IP TCP WINNY"});
  // Not Winny: a wrong marker gives up at once with aggressiveness 0.
  EXPECT_EQ(Run({{0, Opening("\x9a\x31\x07\xee", std::string("\x01\x00\x00\x00\x62", 5))}}, 7744),
            std::vector<std::string>{"IP TCP"});
}

TEST_F(WinnyTest, AnOpeningInDirectionOneTeachesItsSender) {
  const uint64_t rules = rig.ports->RuleCount();
  Run({{1, Opening("\x01\x02\x03\x04", kOpened)}}, 7745);
  DeliverPendingEvents();
  ASSERT_EQ(rig.ports->RuleCount(), rules + 1);
  // The rig's tuple keeps the initiator as source: the sender of the
  // direction-1 packet is the source here.
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 80, 7745);
  w->tuple.src = IpAddr(0, 0xC0000201);
  w->tuple.dst = IpAddr(0, 0x0A000001);
  w->tuple.dport = 40000;
  w->Send(0, "x");
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP WINNY");
}

TEST_F(WinnyTest, RandomFullSizeBurstsScoreAboveNinetyTwo) {
  Aggressiveness("1");
  const std::vector<std::pair<uint8_t, std::string>> flow = {
      {0, Random(1460, 1)}, {0, Random(1460, 2)}, {1, Random(1460, 3)}, {1, Random(1460, 4)}};
  {
    ForcedEntropy score(92);
    EXPECT_EQ(Run(flow, 7801).back(), "IP TCP");
  }
  const uint64_t rules = rig.ports->RuleCount();
  {
    ForcedEntropy score(93);
    EXPECT_EQ(Run(flow, 7802), (std::vector<std::string>{"IP TCP", "IP TCP", "IP TCP", "IP TCP WINNY"}));
  }
  DeliverPendingEvents();
  EXPECT_EQ(rig.ports->RuleCount(), rules + 1);
  // The bytes themselves: 1460 random bytes score above the threshold.
  EXPECT_EQ(Run(flow, 7803).back(), "IP TCP WINNY");
}

TEST_F(WinnyTest, SixteenSteadyFullSizePacketsAreWinnyWithoutLearning) {
  Aggressiveness("1");
  ForcedEntropy score(10);
  std::vector<std::pair<uint8_t, std::string>> flow;
  for (int i = 0; i < 16; ++i) flow.push_back({static_cast<uint8_t>(i % 4 < 2 ? 0 : 1), std::string(1400, 'a')});
  const uint64_t rules = rig.ports->RuleCount();
  // 1400 is not full-size: the fourth packet refuses.
  EXPECT_EQ(Run(flow, 7901).back(), "IP TCP");
  for (auto& piece : flow) piece.second = std::string(1460, 'a');
  const std::vector<std::string> names = Run(flow, 7902);
  EXPECT_EQ(names[14], "IP TCP");
  EXPECT_EQ(names[15], "IP TCP WINNY");
  DeliverPendingEvents();
  EXPECT_EQ(rig.ports->RuleCount(), rules);
}

TEST_F(WinnyTest, MutatedOpeningsAndShapesStayWithinTheirBytes) {
  Aggressiveness("1");
  const Session opening = {{0, Opening("\x9a\x31\x07\xee", kOpened)}, {1, Random(30, 5)}};
  Session bulk;
  for (int i = 0; i < 18; ++i) bulk.push_back({static_cast<uint8_t>(i % 4 < 2 ? 0 : 1), Random(60, 10 + i)});
  uint16_t port = 20000;
  auto feed = [&port](const Session& session) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, port++);
    for (const SessionStep& step : session) w->Send(step.direction, step.bytes);
  };
  EXPECT_GT(ForEachMutation(opening, feed), 0u);
  EXPECT_GT(ForEachMutation(bulk, feed, 50), 0u);
}

TEST_F(WinnyTest, TheTeardownRemovesTheCatchAllRule) {
  const uint64_t rules = rig.ports->RuleCount();
  Run({{0, "x"}});
  rig.own()->ExitThread();
  EXPECT_EQ(rig.ports->RuleCount(), rules - 1);
  EXPECT_EQ(rig.own()->ConnectionCount(), 0u);
}

}  // namespace
}  // namespace zorv::testing
