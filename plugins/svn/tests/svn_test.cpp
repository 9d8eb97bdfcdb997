// The svn plug-in against its own port rules.
#include <gtest/gtest.h>

#include <string>

#include "testkit/recogniser_test_support.h"
#include "svn_inspector.h"

namespace zorv::testing {
namespace {

const std::string kGreeting =
    "( success ( 2 2 ( ) ( edit-pipeline svndiff1 accepts-svndiff2 absent-entries depth log-revprops ) ) ) ";
const std::string kOldGreeting = "( success ( 1 2 ( ANONYMOUS ) ( edit-pipeline ) ) ) ";
const std::string kAnswer = "( 2 ( edit-pipeline svndiff1 depth ) 26:svn://192.0.2.1/repos/trunk ) ";

class SvnTest : public ::testing::Test {
 protected:
  PortRuleRig<SvnInspector> rig{&SvnInspector::InitPlugin};
};

TEST_F(SvnTest, GreetingThenAnswer) {
  for (uint8_t proto : {kTransportTcp, kTransportUdp}) {
    for (const std::string& greeting : {kGreeting, kOldGreeting}) {
      lyx::intrusive_ptr<Wire> w = FlowTo(proto, 3690);
      EXPECT_EQ(w->Send(1, greeting), kMoreData);
      EXPECT_EQ(w->Send(0, kAnswer), kDone);
      EXPECT_EQ(ProtocolNames(w->app_stack), proto == kTransportTcp ? "IP TCP SVN" : "IP UDP SVN");
    }
  }
}

TEST_F(SvnTest, OutOfTurnOrMismatchedOpeningsAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint8_t, std::string>> pieces;
  };
  const Case cases[] = {
      {"the client speaks first", {{0, kAnswer}, {1, kGreeting}}},
      {"a greeting after the client's data", {{0, "hello"}, {1, kGreeting}}},
      {"the greeting in two pieces", {{1, kGreeting.substr(0, 10)}, {1, kGreeting.substr(10)}, {0, kAnswer}}},
      {"a failure instead of the greeting", {{1, "( failure ( ( 210005 0: ) ) ) "}, {0, kAnswer}}},
      {"protocol version 3", {{1, "( success ( 3 3 ( ) ( ) ) ) "}, {0, kAnswer}}},
      {"nineteen bytes of greeting", {{1, kGreeting.substr(0, 19)}, {0, kAnswer}}},
      {"an answer of another version", {{1, kGreeting}, {0, "( 1 ( edit-pipeline ) ) "}}},
      {"an answer after a second server piece", {{1, kGreeting}, {1, "( ) "}, {0, kAnswer}}},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 3690);
    for (const auto& [direction, bytes] : c.pieces) w->Send(direction, bytes);
    EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP") << c.what;
  }
}

TEST_F(SvnTest, ARefusalSetsTheCurrentNameBack) {
  EXPECT_FALSE(CurrentSurvivesRefusal(kTransportTcp, 3690, kAnswer, rig.own()->protocol_id()));
}

TEST_F(SvnTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig, 2u); }

}  // namespace
}  // namespace zorv::testing
