// The fasp plug-in: the identifier's shape and the pairing of the two
// directions on the test thread.
#include <string>

#include "zorv/host_services.h"
#include "testkit/port_rule_rig.h"
#include "testkit/first_data_sweeps.h"
#include "fasp_inspector.h"
#include "zorv/conn.h"

namespace zorv::testing {
namespace {

const std::string kId = "3f2b8c1e-9a4d-4e7f-b2c6-5d8e1a0f7c93";

std::string Datagram(const std::string& id, size_t at, size_t size) {
  std::string d(size, ' ');
  d.replace(at, id.size(), id);
  return d;
}

TEST(FaspId, Shape) {
  struct Case {
    std::string d;
    bool found;
  };
  std::string zero = Datagram(kId, 8, 64);
  zero[10] = '\0';
  const Case cases[] = {
      {Datagram(kId, 8, 64), true},    // hyphens at 16, 21, 26, 31
      {Datagram(kId, 23, 64), true},   // first hyphen at 31
      {Datagram(kId, 8, 63), false},   // 63 bytes
      {Datagram(kId, 24, 64), false},  // first hyphen at 32
      {Datagram("3f2b8c1e-9a4d-4e7f_b2c6-5d8e1a0f7c93", 8, 64), false},
      {zero, false},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.d.data(), 20));
    ASSERT_TRUE(b.Append(c.d.data() + 20, c.d.size() - 20));
    FaspSessionId id;
    EXPECT_EQ(FindSessionId(b, id), c.found) << c.d.size();
  }
}

class FaspTest : public ::testing::Test {
 protected:
  FaspInspector* own() const { return rig_.own(); }
  bool Named(Conn& c) const { return c.app_stack.Current() == own()->ProtocolId(); }
  PortRuleRig<FaspInspector> rig_{&FaspInspector::InitPlugin};
};

TEST_F(FaspTest, TheAnswerMustCarryTheSameIdentifier) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 33001);
  EXPECT_EQ(w->Send(0, Datagram(kId, 8, 64)) & kMoreData, kMoreData);
  EXPECT_EQ(w->Send(0, Datagram(kId, 8, 80)) & kMoreData, kMoreData);  // the same again
  EXPECT_EQ(own()->SessionCount(), 1u);
  w->Send(1, Datagram(kId, 10, 64));
  EXPECT_TRUE(Named(*w));
  EXPECT_EQ(own()->SessionCount(), 0u);

  lyx::intrusive_ptr<Wire> other = FlowTo(kTransportUdp, 33001, 40001);
  other->Send(0, Datagram(kId, 8, 64));
  other->Send(1, Datagram("00000000-1111-2222-3333-444444444444", 8, 64));
  EXPECT_FALSE(Named(*other));
  EXPECT_EQ(own()->SessionCount(), 0u);  // nothing left behind

  lyx::intrusive_ptr<Wire> changed = FlowTo(kTransportUdp, 33001, 40002);
  changed->Send(0, Datagram(kId, 8, 64));
  changed->Send(0, Datagram("00000000-1111-2222-3333-444444444444", 8, 64));
  EXPECT_FALSE(Named(*changed));
  EXPECT_EQ(own()->SessionCount(), 0u);
}

TEST_F(FaspTest, WaitingFlowsAreBounded) {
  const uint64_t evicted = TotalTableEvictions();
  for (uint64_t i = 0; i < FaspInspector::kMaxSessions + 10; ++i) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 33001, static_cast<uint16_t>(1000 + i));
    w->Send(0, Datagram(kId, 8, 64));
  }
  EXPECT_LE(own()->SessionCount(), FaspInspector::kMaxSessions);
  EXPECT_EQ(TotalTableEvictions() - evicted, FaspInspector::kMaxSessions + 10 - own()->SessionCount());
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.  The zeros, ones and noise of the sweep make the data: the
// tests are sizes and first bytes alone.
TEST(FaspInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<FaspInspector>({});
}

}  // namespace
}  // namespace zorv::testing
