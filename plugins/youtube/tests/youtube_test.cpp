// The youtube plug-in on the test thread, bound against an IP and port
// store of the test's own: the URL parameters that reach their
// attributes, and the front ends learnt from DNS answers with the checks
// on what an answer and an event may carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/dns_answer.h"
#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "zorv/host_services.h"
#include "youtube_inspector.h"
#include "zorv/conn.h"

namespace zorv::testing {
namespace {

using youtube::FrontEndEvent;
using youtube::YouTubeInspector;

constexpr uint32_t kFlowClient = 0x0A000001;  // FlowTo's client
constexpr uint32_t kFlowServer = 0xC0000201;  // FlowTo's server
constexpr uint32_t kElsewhere = 0xC6336401;   // 198.51.100.1

class YouTubeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& name : subscribed_) UnsubscribeAttribute(name.c_str());
  }
  YouTubeInspector* yt() const { return rig_.own(); }
  void Subscribe(const char* name) {
    ASSERT_TRUE(SubscribeAttribute(name)) << name;
    subscribed_.push_back(name);
  }
  // What the three readings of the URL dispatch, as "attribute=value" in
  // order.
  std::vector<std::string> Read(const std::string& url) {
    FlowBuffer b;
    EXPECT_TRUE(b.Append(url.data(), url.size()));
    AttributeLog log;
    youtube::ExtractUrl(yt()->parameters(), FlowString(&b, 0, url.size()));
    std::vector<std::string> out;
    for (const AttributeLog::Value& v : log.values) out.push_back(v.name + "=" + v.value);
    return out;
  }
  // A TCP 443 connection from `client` to `server`: whether it reads YOUTUBE.
  bool Https(uint32_t client, uint32_t server) {
    lyx::intrusive_ptr<Wire> w = FlowTo(6, 443);
    w->tuple.src = IpAddr(0, client);
    w->tuple.dst = IpAddr(0, server);
    w->Send(0, "hello");
    return w->app_stack.Current() == yt()->ProtocolId();
  }
  // The answer's hand-off to the name rule, the question sent by `client`;
  // `direction` 0 when the answer is the flow's first packet (a capture
  // that begins with it).
  void Answer(DnsAnswer& answer, uint32_t client, uint8_t direction = 1) {
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    tuple.src = IpAddr(0, 0xC0000235);
    tuple.dst = IpAddr(0, client);
    lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
    conn->direction = direction;
    EXPECT_EQ(yt()->OnFrontEndAnswer(&answer, packet, tuple, conn), kNoMatch);
    DeliverPendingEvents();
  }

  EventDelivery delivery_;
  PortRuleRig<YouTubeInspector> rig_{&YouTubeInspector::InitPlugin};
  std::vector<std::string> subscribed_;
};

TEST_F(YouTubeTest, OnlySubscribedParametersAreRead) {
  EXPECT_TRUE(yt()->parameters().empty());
  EXPECT_TRUE(Read("/watch?v=abc&feature=x").empty());
  Subscribe("youtube.video_id");
  Subscribe("youtube.feature");
  Subscribe("youtube.dev_key");
  Subscribe("youtube.category");
  struct Case {
    const char* url;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"/watch?v=dQw4w9WgXcQ&feature=share", {"youtube.feature=share", "youtube.video_id=dQw4w9WgXcQ"}},
      {"/api?DEVKEY=k1&devkey=k2", {"youtube.dev_key=k1", "youtube.dev_key=k2"}},
      {"/x?feature&feature=b", {"youtube.feature=b"}},     // a pair without '=' is skipped
      {"/x?feature=", {}},                                  // '=' as the last byte
      {"/x?feature=&video_id=v", {"youtube.feature=", "youtube.video_id=v"}},
      {"/x?=v&video_id", {}},                               // no name; no '='
      {"/categories?c=Music&x=1", {"youtube.category=Music"}},
      {"/watch?v=&x", {}},                                  // nothing after the prefix
      {"no query at all", {}},
      {"?", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.url), c.seen) << c.url;
  UnsubscribeAttribute("youtube.feature");
  EXPECT_EQ(Read("/watch?v=a&feature=b"), std::vector<std::string>{"youtube.video_id=a"});
}

TEST_F(YouTubeTest, WithoutTheMetadataFlagTheRequestIsNamedButNotRead) {
  Subscribe("youtube.video_id");
  lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
  conn->flags &= ~ConnFlags::Metadata;
  PktInfo packet(nullptr, 0, 0, nullptr);
  Tuple tuple;
  AttributeLog log;
  EXPECT_EQ(yt()->PushAndExtract(nullptr, packet, tuple, conn), kDone);
  EXPECT_EQ(conn->app_stack.Current(), yt()->ProtocolId());
  EXPECT_TRUE(log.values.empty());
}

TEST_F(YouTubeTest, AFrontEndAnswerNamesTheAskingClientsConnections) {
  DnsAnswer answer;
  answer.names.push_back("youtube-ui.l.google.com");
  answer.addresses.push_back(IpAddr(0, kFlowServer));
  answer.addresses.push_back(IpAddr(0, kElsewhere));
  SetThreadClock(5000000);
  Answer(answer, kFlowClient);
  EXPECT_EQ(rig_.ports->RuleCount(), 1u);
  EXPECT_TRUE(Https(kFlowClient, kFlowServer));
  EXPECT_FALSE(Https(0x0A000002, kFlowServer));  // another client
  EXPECT_FALSE(Https(kFlowClient, kElsewhere));  // only the first address
  // 90 s after the last use it is gone.
  SetThreadClock(5000000 + 91000000);
  EXPECT_FALSE(Https(kFlowClient, kFlowServer));
  SetThreadClock(0);
}

TEST_F(YouTubeTest, TheClientIsTheAnswersDestinationWhicheverSideOpenedTheFlow) {
  DnsAnswer answer;
  answer.names.push_back("youtube-ui.l.google.com");
  answer.addresses.push_back(IpAddr(0, kFlowServer));
  SetThreadClock(5000000);
  // The answer is the first packet of its flow: the resolver opened it.
  Answer(answer, kFlowClient, 0);
  EXPECT_EQ(rig_.ports->RuleCount(), 1u);
  EXPECT_TRUE(Https(kFlowClient, kFlowServer));
  EXPECT_FALSE(Https(0xC0000235, kFlowServer));  // the resolver asked nothing
  SetThreadClock(0);
}

TEST_F(YouTubeTest, AnswersAndEventsThatTeachNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<IpAddr> addresses;
  };
  const Case cases[] = {
      {"no canonical name", {}, {IpAddr(0, kFlowServer)}},
      {"another alias first", {"www.example.net", "youtube-ui.l.google.com"}, {IpAddr(0, kFlowServer)}},
      {"no address", {"youtube-ui.l.google.com"}, {}},
      {"multicast", {"youtube-ui.l.google.com"}, {IpAddr(0, 0xE0000001)}},
      {"broadcast", {"youtube-ui.l.google.com"}, {IpAddr(0, 0xFFFFFFFF)}},
      {"IPv6 multicast", {"youtube-ui.l.google.com"}, {IpAddr(0xFF02000000000000ull, 1)}},
  };
  for (const Case& c : cases) {
    DnsAnswer answer;
    for (const std::string& n : c.names) answer.names.push_back(n.c_str());
    for (const IpAddr& a : c.addresses) answer.addresses.push_back(a);
    Answer(answer, kFlowClient);
    EXPECT_EQ(rig_.ports->RuleCount(), 0u) << c.what;
  }
  // Events of any size but one record, and one naming the unspecified
  // address, add nothing.
  FrontEndEvent event{IpAddr(0, kFlowClient), IpAddr(0, kFlowServer)};
  uint8_t bytes[64] = {};
  murb_memcpy(bytes, &event, sizeof event);
  for (uint32_t size : {0u, 16u, 31u, 33u, 64u}) yt()->OnSyncEvent(bytes, size);
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  FrontEndEvent any{IpAddr(0, kFlowClient), IpAddr()};
  yt()->OnSyncEvent(&any, sizeof any);
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  yt()->OnSyncEvent(&event, sizeof event);
  EXPECT_EQ(rig_.ports->RuleCount(), 1u);
}

}  // namespace
}  // namespace zorv::testing
