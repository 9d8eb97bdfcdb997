// The fix plug-in on its any-port TCP and UDP rules.
#include <gtest/gtest.h>

#include <string>

#include "testkit/port_rule_rig.h"
#include "testkit/first_data_sweeps.h"
#include "fix_inspector.h"
#include "stack_names.h"

namespace zorv::testing {
namespace {

const std::string kLogon = "8=FIX.4.2\x01" "9=65\x01" "35=A\x01" "49=CLIENT\x01" "56=BROKER\x01" "34=1\x01"
                           "52=20261217-05:00:00\x01" "98=0\x01" "108=30\x01" "10=062\x01";

class FixTest : public ::testing::Test {
 protected:
  PortRuleRig<FixInspector> rig{&FixInspector::InitPlugin};
};

TEST_F(FixTest, BeginStringOnAnyPortOfEitherTransport) {
  struct Case {
    uint8_t proto;
    uint16_t port;
    std::string data;
    const char* names;
  };
  const Case cases[] = {
      {kTransportTcp, 9878, kLogon, "IP TCP FIX"},
      {kTransportUdp, 41234, kLogon, "IP UDP FIX"},
      {kTransportTcp, 9878, "8=FIXT.1.1\x01", "IP TCP FIX"},
      {kTransportTcp, 9878, "8=FIX", "IP TCP FIX"},        // exactly the five bytes
      {kTransportTcp, 9878, "8=FI", "IP TCP"},             // shorter
      {kTransportTcp, 9878, "8=fix.4.2\x01", "IP TCP"},    // the tag compares with case
      {kTransportUdp, 41234, " 8=FIX.4.2\x01", "IP UDP"},  // not at the start
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(c.proto, c.port);
    w->Send(0, c.data);
    EXPECT_EQ(ProtocolNames(w->app_stack), c.names) << c.data;
  }
}

TEST_F(FixTest, EveryMatchPushesFixAgain) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 9878);
  w->app_stack.Push(rig.own()->fix_id(), true);
  EXPECT_EQ(w->Send(0, kLogon), uint32_t{kDone});
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP FIX FIX");
}

TEST_F(FixTest, TheRulesLeaveWithTheInstance) {
  EXPECT_EQ(rig.ports->RuleCount(), 2u);
  PluginEntries<FixInspector>::DestroyInstance();
  EXPECT_EQ(rig.ports->RuleCount(), 0u);
}

TEST_F(FixTest, TeardownAfterTheIpStoreEndedLeavesItAlone) {
  ExpectTeardownAfterTheStoreEnded<FixInspector>(rig.ports.get(), 2u);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.
TEST(FixInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<FixInspector>(
      {"8=FIX.4.2\x01"
       "9=65\x01"
       "35=A\x01"});
}

}  // namespace
}  // namespace zorv::testing
