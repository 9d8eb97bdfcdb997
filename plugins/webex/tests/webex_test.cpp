// The webex plug-in: the media handshake over the packet's size, bytes,
// direction and packet counts, the sharing-name shapes, a port-9000 flow
// through the port rule, and the rule table's shape.
#include <string>
#include <vector>

#include "testkit/app_stack_support.h"
#include "testkit/packet_view_support.h"
#include "testkit/port_rule_rig.h"
#include "zorv/host_services.h"
#include "webex_inspector.h"
#include "zorv/flow_buffer.h"

namespace zorv::testing {
namespace {

using webex::JudgeMediaHandshake;
using webex::MediaVerdict;
using webex::WebexInspector;

const std::string kHello("\x01\x00\x12\x34\x56\x78\x9A\x01", 8);
const std::string kAnswer("\x02\x00\x12\x34\x56\x78\x9A\x01", 8);

TEST(WebexMedia, HandshakeBySizeLastByteDirectionAndCounts) {
  struct Case {
    const char* what;
    std::string data;
    uint32_t direction;
    uint64_t mine;
    uint64_t theirs;
    MediaVerdict verdict;
  } cases[] = {
      {"hello", kHello, 0, 1, 0, MediaVerdict::Wait},
      {"hello, second packet", kHello, 0, 2, 0, MediaVerdict::Wait},
      {"hello, third packet", kHello, 0, 3, 0, MediaVerdict::Refuse},
      {"answer", kAnswer, 1, 1, 1, MediaVerdict::Media},
      {"answer without a hello", kAnswer, 1, 1, 0, MediaVerdict::Refuse},
      {"answer from the opener", kAnswer, 0, 1, 0, MediaVerdict::Refuse},
      {"hello from the responder", kHello, 1, 1, 1, MediaVerdict::Refuse},
      {"9-byte hello", kHello + '\x01', 0, 1, 0, MediaVerdict::Refuse},
      {"7-byte hello", kHello.substr(1), 0, 1, 0, MediaVerdict::Refuse},
      {"hello ending in 02", kHello.substr(0, 7) + '\x02', 0, 1, 0, MediaVerdict::Refuse},
      {"answer ending in 02", kAnswer.substr(0, 7) + '\x02', 1, 1, 1, MediaVerdict::Refuse},
      {"empty", "", 0, 1, 0, MediaVerdict::Refuse},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    EXPECT_EQ(JudgeMediaHandshake(ViewOf(b, c.data, c.direction, c.mine, c.theirs)), c.verdict) << c.what;
  }
}

TEST(WebexShare, FirstLabelShapes) {
  struct Case {
    const char* name;
    bool share;
  } cases[] = {
      {"abcde1234.webex.com", true},
      {"ab1cdef2345.webex.com", true},
      {"abcd12345.webex.com", false},    // four letters, five digits
      {"Abcde1234.webex.com", false},    // upper case
      {"ab1cdEf2345.webex.com", false},
      {"abcde123x.webex.com", false},
      {"abcde12345.webex.com", false},   // 10 characters
      {"abcde1234", false},              // no '.'
      {".webex.com", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(webex::IsShareServerName(c.name, strlen(c.name)), c.share) << c.name;
  // Only the given length is read.
  EXPECT_FALSE(webex::IsShareServerName("abcde1234.webex.com", 9));
  EXPECT_FALSE(webex::IsShareServerName(nullptr, 5));
}

TEST(WebexRules, TwelveRowsWithTheirStores) {
  uint32_t http = 0, tls = 0, share = 0;
  for (const ServiceRule<WebexInspector>* r = WebexInspector::kServiceRules; r->key; ++r) {
    http += (r->stores & StoreHttp) != 0;
    tls += (r->stores & StoreTls) != 0;
    share += r->callback.code == ServiceCall<&WebexInspector::InspectShareTls>.code;
    EXPECT_EQ(r->priority, kPriorityDefault) << r->value;
    EXPECT_EQ(r->stores & AlsoSubdomains, 0u) << r->value;
  }
  EXPECT_EQ(http, 7u);
  EXPECT_EQ(tls, 5u);
  EXPECT_EQ(share, 1u);
}

class WebexFlowTest : public ::testing::Test {
 protected:
  WebexInspector* webex() const { return rig_.own(); }
  PortRuleRig<WebexInspector> rig_{&WebexInspector::InitPlugin};
};

TEST_F(WebexFlowTest, PortRuleAndTeardown) {
  EXPECT_EQ(rig_.ports->RuleCount(), 1u);
  ExpectTeardownAfterTheStoreEnded<WebexInspector>(rig_.ports.get(), 1);
}

TEST_F(WebexFlowTest, HandshakePushesServiceThenMedia) {
  lyx::intrusive_ptr<Wire> w = FlowTo(17, WebexInspector::kMediaPort);
  EXPECT_EQ(w->Send(0, kHello), uint32_t{kMoreData});
  EXPECT_EQ(w->Send(1, kAnswer) & kDone, uint32_t{kDone});
  EXPECT_EQ(w->app_stack.Current(), webex()->webex_id());
  const std::vector<int32_t> stack = Entries(w->app_stack);
  ASSERT_GE(stack.size(), 2u);
  EXPECT_EQ(stack[stack.size() - 2], webex()->webex_id());
  EXPECT_EQ(stack.back(), webex()->media_id());
}

TEST_F(WebexFlowTest, OtherPortsAndLateHellosAreNotMedia) {
  lyx::intrusive_ptr<Wire> other = FlowTo(17, 9001);
  other->Send(0, kHello);
  other->Send(1, kAnswer);
  EXPECT_NE(other->app_stack.Current(), webex()->webex_id());

  lyx::intrusive_ptr<Wire> late = FlowTo(17, WebexInspector::kMediaPort, 40001);
  EXPECT_EQ(late->Send(0, kHello), uint32_t{kMoreData});
  EXPECT_EQ(late->Send(0, kHello), uint32_t{kMoreData});
  late->Send(0, kHello);  // third packet of its direction: refused
  late->Send(1, kAnswer);
  EXPECT_NE(late->app_stack.Current(), webex()->webex_id());
}

}  // namespace
}  // namespace zorv::testing
