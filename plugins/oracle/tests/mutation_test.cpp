// Changed and truncated TNS sessions fed to the followed connection with
// every attribute subscribed: nothing may read out of bounds, overflow,
// leak or loop.
#include <string>

#include "testkit/mutation_support.h"
#include "testkit/port_rule_rig.h"
#include "zorv/host_services.h"
#include "oracle_inspector.h"
#include "tns_messages.h"
#include "zorv/conn.h"

namespace zorv::testing {
namespace {

namespace t = oracle::test;

class TnsMutationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SubscribeAttribute("oracltns."));
    rig_.own()->ExitThread();
    rig_.own()->Initialize();
  }
  void TearDown() override { UnsubscribeAttribute("oracltns."); }

  PortRuleRig<OracleInspector> rig_{&OracleInspector::InitPlugin};
  AttributeLog log_;
};

TEST_F(TnsMutationTest, ConnectLogonAndQuery) {
  const Session valid = {
      {0, t::Connect("(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1521))"
                     "(CONNECT_DATA=(SID=XE)(SERVICE_NAME=s)(CID=(PROGRAM=p)(HOST=c)(USER=u))(CID=(USER=v))))")},
      {1, t::Packet(2, std::string(24, '\x01'))},
      {0, t::Data(1, "\x06\x05\x04")},
      {0, t::Logon("SCOTT", "0123456789ABCDEF", "WS01")},
      {0, t::Query("SELECT * FROM emp")},
      {1, t::Data(8, "ok")},
      {1, t::Packet(12, std::string("\x01\x00\x02", 3))},
      {0, t::Data(222, "nsn")},
  };
  EXPECT_GT(ForEachMutation(valid,
                            [](const Session& s) {
                              lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 1521);
                              w->flags |= ConnFlags::Metadata;
                              for (const SessionStep& step : s) w->Send(step.direction, step.bytes);
                            }),
            1000u);
}

}  // namespace
}  // namespace zorv::testing
