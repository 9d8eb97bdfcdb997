// The smartfox plug-in on a port store of the test's own: the version
// check, the poker zone of the login that follows, and what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "smartfox_inspector.h"
#include "stack_names.h"
#include "testkit/flow_pieces.h"
#include "testkit/port_rule_rig.h"
#include "zorv/protocol.h"

namespace zorv::testing {
namespace {

const std::string kVersionCheck = "<msg t='sys'><body action='verChk' r='0'><ver v='161' /></body></msg>";
// A login whose zone attribute stands at offset 47.
std::string Login(const std::string& zone) {
  std::string head = "<msg t='sys'><body action='login' r='0'><login ";
  EXPECT_EQ(head.size(), SmartfoxInspector::kZoneAt);
  return head + "z='" + zone + "'><nick><![CDATA[player]]></nick></login></body></msg>";
}

class SmartfoxTest : public ::testing::Test {
 protected:
  SmartfoxTest() { EXPECT_TRUE(poker_registered); }
  static inline const bool poker_registered = RegisterProtocol("ZYNGAPOK");
  PortRuleRig<SmartfoxInspector> rig{&SmartfoxInspector::InitPlugin};

};

TEST_F(SmartfoxTest, VersionCheckThenZone) {
  const std::string login = Login("TexasHoldemUp");
  struct Case {
    const char* what;
    uint16_t port;
    std::vector<FlowPiece> pieces;
    uint32_t state;
    const char* names;
  };
  const Case cases[] = {
      {"version check waits for the login", 9933, {{0, kVersionCheck}}, kKeep, "IP TCP SMARTFOX"},
      {"poker zone", 9933, {{0, kVersionCheck}, {1, "<msg/>"}, {0, login}}, kDone, "IP TCP SMARTFOX ZYNGAPOK"},
      {"other zone", 9339, {{0, kVersionCheck}, {0, Login("SimpleChat")}}, kDone, "IP TCP SMARTFOX"},
      {"login in pieces", 9339, {{0, kVersionCheck}, {0, login.substr(0, 30)}, {0, login.substr(30)}}, kDone,
       "IP TCP SMARTFOX ZYNGAPOK"},
      {"login short of the zone", 9339, {{0, kVersionCheck}, {0, login.substr(0, 63)}}, kKeep, "IP TCP SMARTFOX"},
      {"xml declaration first", 9933, {{1, "<?xml version='1.0'?><cross-domain-policy/>"}}, kMoreData, "IP TCP"},
      {"anything else", 9933, {{0, "<policy-file-request/>"}}, kNoMatch, "IP TCP"},
      {"version check from the server", 9933, {{1, kVersionCheck}}, kNoMatch, "IP TCP"},
  };
  for (const Case& c : cases) {
    uint32_t state = 0;
    EXPECT_EQ(NamesAfter(kTransportTcp, c.port, c.pieces, &state), c.names) << c.what;
    EXPECT_EQ((state & (kMoreData | kKeep)) != 0, c.state == kMoreData || c.state == kKeep) << c.what;
  }
}

TEST_F(SmartfoxTest, OnlyItsTwoPorts) {
  EXPECT_EQ(NamesAfter(kTransportTcp, 9934, {{0, kVersionCheck}}), "IP TCP");
  EXPECT_EQ(rig.ports->RuleCount(), 2u);
  rig.own()->ExitThread();
  EXPECT_EQ(rig.ports->RuleCount(), 0u);
}

}  // namespace
}  // namespace zorv::testing
