// The pando plug-in: the greetings at their offsets on TCP and UDP, and
// the five-packet limit of each direction.
#include <gtest/gtest.h>

#include <string>

#include "testkit/port_rule_rig.h"
#include "testkit/recogniser_test_support.h"
#include "pando_inspector.h"

namespace zorv::testing {
namespace {

const std::string kNamed = std::string("\x0E") + "Pando protocol";

class PandoTest : public ::testing::Test {
 protected:
  bool Named(Wire& w) const { return w.app_stack.Current() == rig_.own()->ProtocolId(); }
  PortRuleRig<PandoInspector> rig_{&PandoInspector::InitPlugin};
};

TEST_F(PandoTest, GreetingsAtTheirOffsets) {
  struct Case {
    const char* what;
    uint8_t proto;
    uint8_t direction;
    std::string bytes;
    bool named;
  } cases[] = {
      {"named greeting", kTransportTcp, 0, kNamed + "rest", true},
      {"named greeting behind 24 bytes", kTransportTcp, 1, std::string(24, 'x') + kNamed, true},
      {"named greeting behind 23 bytes", kTransportTcp, 0, std::string(23, 'x') + kNamed, false},
      {"without its length byte", kTransportTcp, 0, "Pando protocol", false},
      {"a wrong length byte", kTransportTcp, 0, "\x0D" "Pando protocol", false},
      {"datagram greeting", kTransportUdp, 0, "UDPA\x01\x02", true},
      {"datagram greeting answered", kTransportUdp, 1, "UDPA", true},
      {"lower case", kTransportUdp, 0, "udpa", false},
      {"cut greeting", kTransportTcp, 0, kNamed.substr(0, 14), false},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(c.proto, 5000);
    w->Send(c.direction, c.bytes);
    EXPECT_EQ(Named(*w), c.named) << c.what;
  }
}

TEST_F(PandoTest, TheGreetingMayComeInPieces) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 5000);
  EXPECT_EQ(w->Send(0, std::string(24, 'x')), kMoreData);
  EXPECT_EQ(w->Send(0, kNamed), kDone);
  EXPECT_TRUE(Named(*w));
}

TEST_F(PandoTest, FivePacketsOfOneDirectionEndTheTest) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 5000);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(w->Send(0, "noise"), kMoreData) << i;
  // Only one from the other side so far: the opener's fifth still ends it.
  EXPECT_EQ(w->Send(1, "noise"), kMoreData);
  EXPECT_EQ(w->Send(0, "noise"), kDone);
  EXPECT_FALSE(Named(*w));
}

TEST_F(PandoTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig_, 2); }

}  // namespace
}  // namespace zorv::testing
