// The hopster plug-in against its catch-all TCP rule: the opening
// message's length, fixed byte and mark, and who sends it.
#include <gtest/gtest.h>

#include <string>

#include "testkit/recogniser_test_support.h"
#include "testkit/first_data_sweeps.h"
#include "hopster_inspector.h"

namespace zorv::testing {
namespace {

// 28 bytes: a free byte, the tag 0x06, five free bytes, the mark 14 01 11,
// eighteen free bytes.
std::string Opening() {
  std::string m(28, '\x5a');
  m[1] = '\x06';
  m[7] = '\x14';
  m[8] = '\x01';
  m[9] = '\x11';
  return m;
}

std::string With(size_t at, char c) {
  std::string m = Opening();
  m[at] = c;
  return m;
}

class HopsterTest : public ::testing::Test {
 protected:
  PortRuleRig<HopsterInspector> rig{&HopsterInspector::InitPlugin};
};

TEST_F(HopsterTest, TheOpeningMessageOnAnyPort) {
  const std::string m = Opening();
  for (uint16_t port : {80, 443, 8080, 40123}) {
    ExpectFirstPieces(6, port,
                      {
                          {"opening", m, kDone, "IP TCP HOPSTER"},
                          {"27 bytes", m.substr(0, 27), kNoMatch, "IP TCP"},
                          {"29 bytes", m + "x", kNoMatch, "IP TCP"},
                          {"another tag", With(1, '\x07'), kNoMatch, "IP TCP"},
                          {"mark's first byte", With(7, '\x15'), kNoMatch, "IP TCP"},
                          {"mark's last byte", With(9, '\x10'), kNoMatch, "IP TCP"},
                          {"free bytes changed", With(0, '\x00').replace(2, 5, "\xff\xff\xff\xff\xff"),
                           kDone, "IP TCP HOPSTER"},
                      });
  }
  // Not a UDP rule.
  ExpectFirstPieces(17, 40123, {{"over UDP", m, kNoMatch, "IP UDP"}});
}

TEST_F(HopsterTest, OnlyTheClientsFirstSegmentIsJudged) {
  const std::string m = Opening();
  // The server speaks first.
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 5000);
  w->Send(1, m);
  w->Send(0, m);
  EXPECT_FALSE(w->app_stack.Contains(rig.own()->protocol_id()));
  // The message in two segments: the first alone is 14 bytes.
  w = FlowTo(6, 5000, 40001);
  w->Send(0, m.substr(0, 14));
  w->Send(0, m.substr(14));
  EXPECT_FALSE(w->app_stack.Contains(rig.own()->protocol_id()));
}

TEST_F(HopsterTest, TheRuleLeavesWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig, 1u); }

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.
TEST(HopsterInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<HopsterInspector>(
      {std::string("\x00\x06\x00\x00\x00\x00\x00\x14\x01\x11", 10) + std::string(18, '\x07')});
}

}  // namespace
}  // namespace zorv::testing
