// The gomtv plug-in on the test thread: the remote control's TCP exchange
// and its datagrams, and that teardown removes every port rule.
#include <string>

#include "testkit/port_rule_rig.h"
#include "testkit/first_data_sweeps.h"
#include "gomtv_inspector.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv::testing {
namespace {

std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

TEST(GomtvDatagramTest, TheRemoteControlsDatagrams) {
  const std::pair<std::string, bool> cases[] = {
      {"WhereIsGomtray", true},
      {"WhereIsGomtray\n", false},
      {"MOUS" + std::string(12, 'm'), true},
      {"MOUS" + std::string(11, 'm'), false},
      {"MCLK" + std::string(8, 'c'), true},
      {"MCLX" + std::string(8, 'c'), false},
      {"head" + Le32(24) + std::string(12, 'h') + Le32(0), true},
      {"head" + Le32(24) + std::string(12, 'h') + Le32(1), false},
      {"head" + Le32(30) + std::string(12, 'h') + Le32(6) + "123456", true},
      {std::string(20, 'x'), false},
  };
  for (const auto& [d, accepted] : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(d.data(), d.size()));
    EXPECT_EQ(GomtvInspector::IsRemoteDatagram(b, b.Begin(), d.size()), accepted) << d;
  }
}

TEST(GomtvTcpTest, LaterMessagesByLengthOrClientName) {
  const std::pair<std::string, bool> cases[] = {
      {Le32(8) + "12345678", true},
      {Le32(9) + "12345678", false},
      {"hello,gomremote", true},
      {"hello,gomremot", false},
      {"hello,powerpoint!", true},
      {"hello gomplayer", false},
  };
  for (const auto& [d, accepted] : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(d.data(), d.size()));
    EXPECT_EQ(GomtvInspector::IsRemoteMessage(b, b.Begin(), d.size()), accepted) << d;
  }
}

class GomtvTest : public ::testing::Test {
 protected:
  PortRuleRig<GomtvInspector> rig{&GomtvInspector::InitPlugin};
  bool Remote(Wire& w) const { return w.app_stack.Contains(rig.own()->protocol_id(GomtvInspector::kRemote)); }
};

TEST_F(GomtvTest, TheOpeningWordThenAMessage) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 40000);
  EXPECT_EQ(w->Send(0, "COMM") & kMoreData, kMoreData);
  w->Send(0, Le32(8) + "12345678");
  EXPECT_TRUE(Remote(*w));
  lyx::intrusive_ptr<Wire> five = FlowTo(kTransportTcp, 40001);
  five->Send(0, "COMMX");
  five->Send(0, Le32(8) + "12345678");
  EXPECT_FALSE(Remote(*five));
  lyx::intrusive_ptr<Wire> server = FlowTo(kTransportTcp, 40002);
  server->Send(1, "FILE");
  EXPECT_FALSE(Remote(*server));
  lyx::intrusive_ptr<Wire> u = FlowTo(kTransportUdp, 53599);
  u->Send(1, "WhereIsGomtray");
  EXPECT_TRUE(Remote(*u));
}

TEST_F(GomtvTest, TeardownRemovesEveryPortRule) {
  const uint64_t with = rig.ports->RuleCount();
  rig.own()->ExitThread();
  EXPECT_EQ(rig.ports->RuleCount(), with - 5);
  rig.own()->Initialize();
  EXPECT_EQ(rig.ports->RuleCount(), with);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.
TEST(GomtvInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<GomtvInspector>({"WhereIsGomtray", "MCLK00001234", "MOUS000012345678"});
}

}  // namespace
}  // namespace zorv::testing
