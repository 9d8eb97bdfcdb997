// The groupwise plug-in bound with the real http plug-in: the
// client/server header, the learnt UDP endpoints and cookies, and the
// checks on what is learnt.
#include <gtest/gtest.h>

#include <string>

#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "testkit/http_rig.h"
#include "testkit/first_data_sweeps.h"
#include "groupwise_inspector.h"
#include "zorv/flow_buffer.h"
#include "framework/sync_serializers.h"

namespace zorv::testing {
namespace {

// BC EF, the length at 2, byte 4, FE, the type word at 6, then padding.
std::string Header(uint16_t length, uint16_t type, size_t size = 12) {
  std::string h = std::string("\xbc\xef", 2) + static_cast<char>(length & 0xFF) + static_cast<char>(length >> 8) +
                  std::string("\x01\xfe", 2) + static_cast<char>(type & 0xFF) + static_cast<char>(type >> 8);
  h.resize(size, '\x07');
  return h;
}
const std::string kNotification = std::string("\x04\x00\x00\x00\x10\x27\x00\x00", 8);

TEST(GroupwiseHeader, FixedBytesLengthAndType) {
  struct Case {
    const char* what;
    std::string data;
    bool groupwise;
  };
  const Case cases[] = {
      {"type 24", Header(12, 24), true},
      {"type 20", Header(12, 20), true},
      {"type 32", Header(64, 32), true},
      {"type 28", Header(12, 28), false},
      {"type 36", Header(12, 36), false},
      {"length below the buffered bytes", Header(11, 24), false},
      {"8 bytes", Header(8, 24, 8), true},
      {"7 bytes", Header(8, 24, 7), false},
      {"magic reversed", "\xef\xbc" + Header(12, 24).substr(2), false},
      {"no FE at 5", Header(12, 24).replace(5, 1, "\xfd"), false},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.data.data(), c.data.size()));
    EXPECT_EQ(IsGroupwiseHeader(b, 0), c.groupwise) << c.what;
  }
}

TEST(GroupwiseCookie, ReplicatedPatternsAreLiteralAndTerminated) {
  struct Case {
    const char* what;
    std::string payload;
    bool accepted;
  };
  const Case cases[] = {
      {"cookie", std::string("*NJSCN=0a1b2c\0", 14), true},
      {"no NUL", "*NJSCN=0a1b2c", false},
      {"NUL before the end", std::string("*NJ\0SCN=0a1b2c\0", 15), false},
      {"only the star", std::string("*\0", 2), false},
      {"no leading star", std::string("NJSCN=0a1b2c\0", 13), false},
      {"a second star", std::string("*NJSCN=*\0", 9), false},
      {"a control byte is text as any other", std::string("*NJSCN=a\r\nb\0", 12), true},
      {"a byte above 0x7E", std::string("*NJSCN=a\x7F\xC3\xA9\0", 12), true},
      {"long", "*" + std::string(4096, 'a') + std::string(1, '\0'), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsLearntCookiePattern(c.payload.data(), static_cast<uint32_t>(c.payload.size())), c.accepted)
        << c.what;
}

class GroupwiseTest : public ::testing::Test {
 protected:
  GroupwiseInspector* gw() const { return rig_.own(); }
  KeyValueRuleStore* headers() const { return rig_.HeaderRules(); }
  std::string Names(const Wire& w) const { return ProtocolNames(w.app_stack); }
  // One HTTP exchange on a new connection; its names.
  std::string Exchange(const std::string& request_headers, const std::string& response_headers) {
    lyx::intrusive_ptr<Wire> w = rig_.Connect();
    w->Send(0, "GET /gw/webacc HTTP/1.1\r\nHost: mail.example.org\r\n" + request_headers + "\r\n");
    if (!response_headers.empty()) w->Send(1, "HTTP/1.1 200 OK\r\n" + response_headers + "Content-Length: 0\r\n\r\n");
    return Names(*w);
  }

  EventDelivery delivery_;
  HttpRig<GroupwiseInspector> rig_{&GroupwiseInspector::InitPlugin};
};

TEST_F(GroupwiseTest, AHeaderOnAnyPortTeachesItsPeerAsAUdpEndpoint) {
  for (uint16_t port : {uint16_t{1677}, uint16_t{40677}}) {
    lyx::intrusive_ptr<Wire> w = FlowTo(6, port);
    w->Send(0, Header(12, 24));
    EXPECT_EQ(Names(*w), "IP TCP GRPWISE") << port;
  }
  DeliverPendingEvents();
  lyx::intrusive_ptr<Wire> notify = FlowTo(17, 1677);
  notify->Send(0, kNotification);
  EXPECT_EQ(Names(*notify), "IP UDP GRPWISE");
  lyx::intrusive_ptr<Wire> longer = FlowTo(17, 40677);
  longer->Send(0, kNotification + "x");
  EXPECT_EQ(Names(*longer), "IP UDP");
  lyx::intrusive_ptr<Wire> other = FlowTo(17, 1678);
  other->Send(0, kNotification);
  EXPECT_EQ(Names(*other), "IP UDP");
}

TEST_F(GroupwiseTest, ARefusedHeaderTeachesNothing) {
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 1677);
  w->Send(0, Header(12, 28));
  EXPECT_EQ(Names(*w), "IP TCP");
  DeliverPendingEvents();
  lyx::intrusive_ptr<Wire> notify = FlowTo(17, 1677);
  notify->Send(0, kNotification);
  EXPECT_EQ(Names(*notify), "IP UDP");
}

TEST_F(GroupwiseTest, ServerAndCookieHeaders) {
  EXPECT_EQ(Exchange("", "Server: Linux GroupWise 18.4.1\r\n"), "TCP HTTP GRPWISE");
  EXPECT_EQ(Exchange("", "Server: Windows GroupWise 8.0\r\n"), "TCP HTTP GRPWISE");
  EXPECT_EQ(Exchange("", "Server: Apache\r\n"), "TCP HTTP");
  EXPECT_EQ(Exchange("Cookie: NJSCN=77aa\r\n", ""), "TCP HTTP GRPWISE");
}

TEST_F(GroupwiseTest, ASetCookieValueNamesLaterRequestsOnEveryThread) {
  const std::string later = "Cookie: lang=en; NJSCN=5f3e2d1c\r\n";
  EXPECT_EQ(Exchange(later, ""), "TCP HTTP");
  EXPECT_EQ(Exchange("", "Set-Cookie: NJSCN=5f3e2d1c\r\n"), "TCP HTTP GRPWISE");
  DeliverPendingEvents();
  EXPECT_EQ(Exchange(later, ""), "TCP HTTP GRPWISE");
  EXPECT_EQ(Exchange("Cookie: lang=en; NJSCN=5f3e2d1d\r\n", ""), "TCP HTTP");
}

TEST_F(GroupwiseTest, ACookieValueWithAStarIsNotLearnt) {
  const uint64_t rules = headers()->RuleCount();
  EXPECT_EQ(Exchange("", "Set-Cookie: NJSCN=*\r\n"), "TCP HTTP GRPWISE");
  DeliverPendingEvents();
  EXPECT_EQ(headers()->RuleCount(), rules);
  EXPECT_EQ(Exchange("Cookie: anything\r\n", ""), "TCP HTTP");
}

TEST_F(GroupwiseTest, ReplicatedEndpointsAreCheckedBeforeTheyBecomeRules) {
  const uint64_t rules = rig_.ports->RuleCount();
  Endpoint notify;
  notify.address = IpAddr(0, 0xC0000277);
  notify.port = 1677;
  notify.transport = 17;
  Endpoint any_port = notify;
  any_port.port = 0;
  Endpoint any_address = notify;
  any_address.address = IpAddr();
  Endpoint tcp = notify;
  tcp.transport = 6;
  gw()->OnEndpointEvent(&notify, sizeof notify - 1);
  gw()->OnEndpointEvent(&any_port, sizeof any_port);
  gw()->OnEndpointEvent(&any_address, sizeof any_address);
  gw()->OnEndpointEvent(&tcp, sizeof tcp);
  EXPECT_EQ(rig_.ports->RuleCount(), rules);
  gw()->OnEndpointEvent(&notify, sizeof notify);
  EXPECT_EQ(rig_.ports->RuleCount(), rules + 1);
}

TEST_F(GroupwiseTest, TheRulesLeaveWithTheInstance) {
  const uint64_t header_rules = headers()->RuleCount();
  const uint64_t port_rules = rig_.ports->RuleCount();
  PluginEntries<GroupwiseInspector>::DestroyInstance();
  EXPECT_EQ(headers()->RuleCount(), header_rules - 5);
  EXPECT_EQ(rig_.ports->RuleCount(), port_rules - 2);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data test of the any-port row: wherever it refuses a
// connection's first data, the first call refuses it too and changes
// nothing; the port table's ports keep entries without it.
TEST(GroupwiseInspectorFirstData, TheAnyPortRowRefusesOnlyWhatTheFirstCallRefuses) {
  ExpectAnyPortRowTestedBesideThePortTable<GroupwiseInspector>(
      {std::string("\xbc\xef\xff\x00\x00\xfe\x14\x00", 8) + std::string(32, 'a')}, {1677});
}

}  // namespace
}  // namespace zorv::testing
