// The quake plug-in against stores of the test's own: the challenge
// exchange on any UDP port and the web rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quake_inspector.h"
#include "stack_names.h"
#include "testkit/flow_pieces.h"
#include "testkit/port_rule_rig.h"
#include "testkit/service_table_rig.h"
#include "testkit/first_call_rig.h"

namespace zorv::testing {
namespace {

const std::string kHead(4, '\xff');
const std::string kRequest = kHead + "getchallenge";
const std::string kReply = kHead + "challengeResponse 1234567 0 91";

class QuakeTest : public ::testing::Test {
 protected:
  PublishedPortStore store;
  ServiceTableRig<QuakeInspector> rig{&QuakeInspector::InitPlugin};
};

TEST_F(QuakeTest, ChallengeExchange) {
  const std::vector<FlowCase> cases = {
      {"request waits", {{0, kRequest}}, kMoreData, "IP UDP"},
      {"request and reply", {{0, kRequest}, {1, kReply}}, kDone, "IP UDP QUAKELIV"},
      {"reply of exactly 22 bytes", {{0, kRequest}, {1, kHead + "challengeResponse "}}, kDone, "IP UDP QUAKELIV"},
      {"request of 17 bytes", {{0, kRequest + std::string(1, '\0')}}, kNoMatch, "IP UDP"},
      {"reply without the blank", {{0, kRequest}, {1, kHead + "challengeResponse1234"}}, kNoMatch, "IP UDP"},
      {"two requests", {{0, kRequest}, {0, kRequest}, {1, kReply}}, kNoMatch, "IP UDP"},
      {"reply sent first", {{0, kReply}}, kNoMatch, "IP UDP"},
  };
  ExpectFlowCases(kTransportUdp, 27960, cases);
}

TEST_F(QuakeTest, WebRulesAppendWhateverTheTop) {
  EXPECT_EQ(rig.Named("Host", "www.quakelive.com"), "QUAKELIV");
  EXPECT_EQ(rig.NamedOnTopOf("QUAKELIV", "Host", "www.quakelive.com"), "QUAKELIV QUAKELIV");
  EXPECT_EQ(rig.Named("Referer", "http://www.quakelive.com/#!home"), "QUAKELIV");
  EXPECT_EQ(rig.TlsNamed("*.quakelive.com"), "QUAKELIV");
  rig.own()->ExitThread();
  EXPECT_EQ(rig.http().RuleCount(), 0u);
  EXPECT_EQ(store.ports->RuleCount(), 0u);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// A first datagram the first-data test refuses is refused by the first
// call; the bodies are the challenge and its answer.
TEST(QuakeFirstData, RefusedFirstDataIsNoMatch) {
  FirstCallRig<QuakeInspector> rig{&QuakeInspector::InitPlugin};
  EXPECT_GT(rig.SweepRefusals({.bodies = {"\xff\xff\xff\xffgetchallenge", "\xff\xff\xff\xff" "challengeResponse 1"}}),
            0u);
}

}  // namespace
}  // namespace zorv::testing
