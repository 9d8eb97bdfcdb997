// Changed and truncated MySQL sessions, plain and compressed, fed to the
// followed connection with every attribute subscribed: nothing may read
// out of bounds, overflow, leak or loop.
#include <string>

#include "testkit/mutation_support.h"
#include "testkit/port_rule_rig.h"
#include "zorv/host_services.h"
#include "mysql_inspector.h"
#include "mysql_messages.h"
#include "zorv/conn.h"

namespace zorv::testing {
namespace {

namespace m = mysql::test;

constexpr uint32_t kServerCaps = 0x003FF7FF & ~0x20u;
constexpr uint32_t kClientCaps = 0x003AA20D;  // length-encoded authentication data too

class MysqlMutationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PublishEngineInterfaces();
    for (const char* name : kNames) ASSERT_TRUE(SubscribeAttribute(name)) << name;
    rig_.own()->ExitThread();
    rig_.own()->Initialize();
  }
  void TearDown() override {
    for (const char* name : kNames) UnsubscribeAttribute(name);
  }
  uint64_t Run(const Session& valid) {
    return ForEachMutation(valid, [](const Session& s) {
      lyx::intrusive_ptr<Wire> w = FlowTo(6, 3306);
      w->flags |= ConnFlags::Metadata;
      for (const SessionStep& step : s) w->Send(step.direction, step.bytes);
    });
  }

  static constexpr const char* kNames[] = {"mysql.", "mysql.handshake_response.connect_attr._client_name",
                                           "mysql.change_user.connect_attr.program_name"};
  PortRuleRig<MysqlInspector> rig_{&MysqlInspector::InitPlugin};
  AttributeLog log_;
};

TEST_F(MysqlMutationTest, PlainSession) {
  const Session valid = {
      {1, m::Greeting("8.0.36", kServerCaps)},
      {0, m::Response41(kClientCaps, "alice", std::string(20, 'z'), "shop", "mysql_native_password",
                        {{"_client_name", "libmysql"}})},
      {1, m::Packet(2, "\xfe" + m::Nul("mysql_native_password") + "0123456789abcdefghij")},
      {0, m::Packet(3, std::string(20, 'y'))},
      {1, m::Ok(4, "welcome")},
      {0, m::Query("SELECT 1")},
      {1, m::ResultSet("a", "1")},
      {0, m::Command(17, m::Nul("bob") + "\x02xy" + m::Nul("hr") + m::Le(33, 2) + m::Nul("p") +
                             m::ConnectAttrs({{"program_name", "x"}}))},
      {1, m::Ok(1)},
      {0, m::Command(22, "SELECT ?")},
      {1, m::Err(1, 1064, "syntax")},
  };
  EXPECT_GT(Run(valid), 1000u);
}

TEST_F(MysqlMutationTest, CompressedSession) {
  const Session valid = {
      {1, m::Greeting("8.0.36", kServerCaps | 0x20)},
      {0, m::Response41(kClientCaps | 0x20, "alice", "x", "shop")},
      {1, m::Ok(2)},
      {0, m::Frame(0, m::Query("SELECT id FROM t").substr(0, 9))},
      {0, m::Frame(1, m::Query("SELECT id FROM t").substr(9))},
      {1, m::Frame(0, m::ResultSet("id", "7"))},
      {0, m::Frame(0, m::Command(2, "archive"), true)},
      {1, m::Frame(0, m::Ok(1, "ok"))},
  };
  EXPECT_GT(Run(valid), 1000u);
}

TEST_F(MysqlMutationTest, OldServerAndPre41Login) {
  const Session valid = {
      {1, m::Greeting("4.0.1", 0x000000AD | 0x8000)},
      {0, m::Packet(1, m::Le(0x0008 | 0x0004, 2) + m::Le(65536, 3) + m::Nul("root") + m::Nul("pw") + m::Nul("db"))},
      {1, m::Ok(2)},
      {0, m::Command(5, "newdb")},
      {1, m::Ok(1)},
  };
  EXPECT_GT(Run(valid), 500u);
}

}  // namespace
}  // namespace zorv::testing
