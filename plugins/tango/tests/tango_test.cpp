// The tango plug-in: the UDP payload tests and the echo over the packet's
// bytes, direction and the other direction's kept token, the TCP tag with
// its keeping, flows through the port rules, and the rule table's shape.
#include <string>
#include <vector>

#include "testkit/packet_view_support.h"
#include "testkit/port_rule_rig.h"
#include "testkit/first_data_sweeps.h"
#include "zorv/host_services.h"
#include "tango_inspector.h"
#include "zorv/flow_buffer.h"

namespace zorv::testing {
namespace {

std::string Sized(const std::string& head, size_t size, char fill = 'x') {
  std::string s = head;
  s.resize(size, fill);
  return s;
}

const std::string kUid = "uid=" + std::string(32, 'a') + "&actid=";        // 43 bytes
const std::string kTagged = Sized(std::string("\x00\x01\x02\x03\x04\x05\x06", 7) + "TANGO2222", 16);
const std::string kToken = "0123456789ABCDE";

TEST(TangoUdp, PayloadTestsInOrder) {
  struct Case {
    const char* what;
    std::string data;
    uint32_t direction;
    uint64_t mine;
    std::string other;  // the opposite direction's kept bytes
    TangoVerdict verdict;
  } cases[] = {
      {"uid registration", kUid, 0, 1, "", TangoVerdict::Tango},
      {"uid registration of 42 bytes", kUid.substr(0, 42), 0, 1, "", TangoVerdict::Refuse},
      {"uid, actid one byte late", "uid=" + std::string(33, 'a') + "&actid=", 0, 1, "", TangoVerdict::Refuse},
      {"actid then ver", "actid=&ver=", 0, 1, "", TangoVerdict::Tango},
      {"ver ending at byte 40", Sized("actid=", 35, '1') + "&ver=" + "7", 0, 1, "", TangoVerdict::Tango},
      {"ver past byte 40", Sized("actid=", 36, '1') + "&ver=", 1, 1, "", TangoVerdict::Refuse},
      {"actid without ver", Sized("actid=", 30, '1'), 0, 1, "", TangoVerdict::Refuse},
      {"tag", kTagged, 0, 3, "", TangoVerdict::Tango},
      {"tag in 15 bytes", kTagged.substr(0, 15), 1, 1, "", TangoVerdict::Refuse},
      {"token", kToken, 0, 1, "", TangoVerdict::Keep},
      {"second token of the direction", kToken, 0, 2, "", TangoVerdict::Refuse},
      {"echo", kToken, 1, 1, kToken, TangoVerdict::Tango},
      {"echo differing in one byte", "0123456789ABCDF", 1, 1, kToken, TangoVerdict::Refuse},
      {"echo of two kept tokens", kToken, 1, 1, kToken + kToken, TangoVerdict::Refuse},
      {"echo with nothing kept", kToken, 1, 1, "", TangoVerdict::Refuse},
      {"16-byte token", kToken + "F", 0, 1, "", TangoVerdict::Refuse},
      {"empty", "", 0, 1, "", TangoVerdict::Refuse},
  };
  for (const Case& c : cases) {
    FlowBuffer mine, other;
    ASSERT_TRUE(c.other.empty() || other.Append(c.other.data(), c.other.size()));
    EXPECT_EQ(JudgeTangoUdp(ViewOf(mine, c.data, c.direction, c.mine), other), c.verdict) << c.what;
  }
}

TEST(TangoTcp, KeepsUpToTwentyBytesThenReadsTheTag) {
  struct Case {
    const char* what;
    std::string data;
    uint64_t packets;
    TangoVerdict verdict;
  } cases[] = {
      {"19 bytes", kTagged.substr(0, 16) + "abc", 1, TangoVerdict::Keep},
      {"20 bytes with the tag", Sized(kTagged, 20), 1, TangoVerdict::Tango},
      {"20 bytes without", Sized("\x16\x03\x01\x00\xc8\x01\x00", 20), 1, TangoVerdict::Refuse},
      {"few bytes after many segments", "abc", 21, TangoVerdict::Refuse},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.data.data(), c.data.size()));
    EXPECT_EQ(JudgeTangoTcp(b, b.Begin(), c.data.size(), c.packets), c.verdict) << c.what;
  }
}

TEST(TangoRules, NineRowsWithTheirStores) {
  uint32_t http = 0, tls = 0, xmpp = 0;
  for (const ServiceRule<TangoInspector>* r = TangoInspector::kServiceRules; r->key; ++r) {
    http += (r->stores & StoreHttp) != 0;
    tls += (r->stores & StoreTls) != 0;
    xmpp += (r->stores & StoreThird) != 0;
    EXPECT_EQ(r->priority, kPriorityDefault) << r->value;
  }
  EXPECT_EQ(http, 6u);
  EXPECT_EQ(tls, 2u);
  EXPECT_EQ(xmpp, 1u);
}

class TangoFlowTest : public ::testing::Test {
 protected:
  TangoInspector* tango() const { return rig_.own(); }
  PortRuleRig<TangoInspector> rig_{&TangoInspector::InitPlugin};
};

TEST_F(TangoFlowTest, PortRulesAndTeardown) {
  EXPECT_EQ(rig_.ports->RuleCount(), 2u);
  ExpectTeardownAfterTheStoreEnded<TangoInspector>(rig_.ports.get(), 2);
}

TEST_F(TangoFlowTest, EchoedTokenOnAnyUdpPort) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 31000);
  EXPECT_EQ(w->Send(0, kToken), uint32_t{kMoreData});
  EXPECT_EQ(w->Send(1, kToken) & kDone, uint32_t{kDone});
  EXPECT_EQ(w->app_stack.Current(), tango()->tango_id());

  lyx::intrusive_ptr<Wire> changed = FlowTo(kTransportUdp, 31000, 40001);
  EXPECT_EQ(changed->Send(0, kToken), uint32_t{kMoreData});
  changed->Send(1, "0123456789ABCDX");
  EXPECT_NE(changed->app_stack.Current(), tango()->tango_id());
}

TEST_F(TangoFlowTest, TagSplitOverTwoSegmentsOnPort443) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, TangoInspector::kTcpPort);
  EXPECT_EQ(w->Send(0, kTagged.substr(0, 10)), uint32_t{kMoreData});
  EXPECT_EQ(w->Send(0, kTagged.substr(10) + "abcd") & kDone, uint32_t{kDone});
  EXPECT_EQ(w->app_stack.Current(), tango()->tango_id());

  lyx::intrusive_ptr<Wire> other = FlowTo(kTransportTcp, 8443);
  other->Send(0, Sized(kTagged, 20));
  EXPECT_NE(other->app_stack.Current(), tango()->tango_id());
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.
TEST(TangoInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<TangoInspector>({"actid=123&ver=1", "0123456TANGO2222abcdef"});
}

}  // namespace
}  // namespace zorv::testing
