// Changed and truncated TDS sessions fed to the followed connection with
// every attribute subscribed: nothing may read out of bounds, overflow,
// leak or loop.
#include <string>

#include "testkit/mutation_support.h"
#include "testkit/port_rule_rig.h"
#include "zorv/host_services.h"
#include "tds_inspector.h"
#include "tds_messages.h"
#include "zorv/conn.h"

namespace zorv::testing {
namespace {

namespace t = tds::test;

class TdsMutationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SubscribeAttribute("tds."));
    rig_.own()->ExitThread();
    rig_.own()->Initialize();
  }
  void TearDown() override { UnsubscribeAttribute("tds."); }

  PortRuleRig<TdsInspector> rig_{&TdsInspector::InitPlugin};
  AttributeLog log_;
};

TEST_F(TdsMutationTest, PreloginLoginBatchAndCalls) {
  const std::string text = t::Ucs2("SELECT name FROM sys.tables WHERE name LIKE 'a%'");
  const Session valid = {
      {0, t::Prelogin(0x12, std::string("\x10\x00\x03\xe8\x00\x00", 6), "MSSQLServer")},
      {1, t::Prelogin(0x04, std::string("\x0f\x00\x10\x00\x00\x00", 6), "")},
      {0, t::Login7("WS01", "sa", "pw", "app", "srv", "master")},
      {1, t::LoginResponse("master")},
      {0, t::Packet(0x01, t::AllHeaders() + text.substr(0, 30), 0x00, 1)},
      {0, t::Packet(0x01, text.substr(30), 0x01, 2)},
      {1, t::ResultRows()},
      {0, t::RpcByName("sp_who")},
      {0, t::RpcById(10)},
      {1, t::Packet(0x04, "\xFD" + std::string(12, '\0'))},
      {0, std::string("\x17\x03\x03\x00\x04zzzz", 9)},
  };
  EXPECT_GT(ForEachMutation(valid,
                            [](const Session& s) {
                              lyx::intrusive_ptr<Wire> w = FlowTo(6, 1433);
                              w->flags |= ConnFlags::Metadata;
                              for (const SessionStep& step : s) w->Send(step.direction, step.bytes);
                            }),
            1000u);
}

}  // namespace
}  // namespace zorv::testing
