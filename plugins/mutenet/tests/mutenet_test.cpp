// The mutenet plug-in bound with the real http plug-in: the key line on
// TCP, the service site's URL list and the Host rules it teaches, with
// the checks on what a list and an event may carry.
#include <gtest/gtest.h>

#include <string>

#include "testkit/event_delivery.h"
#include "testkit/http_rig.h"
#include "testkit/mutation_support.h"
#include "testkit/first_data_sweeps.h"
#include "zorv/flow_buffer.h"
#include "zorv/host_services.h"
#include "mutenet_inspector.h"

namespace zorv::testing {
namespace {

class MuteNetTest : public ::testing::Test {
 protected:
  MuteNetInspector* m() const { return rig.own(); }
  // The learnt Host rules: every rule of the HTTP store beyond the service site's.
  uint64_t Learnt() const { return rig.HeaderRules()->RuleCount() - 1; }
  std::string Exchange(const std::string& request, const std::string& response = "") {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    w->Send(0, request);
    if (!response.empty()) w->Send(1, response);
    return ProtocolNames(w->app_stack);
  }
  std::string Get(const std::string& host) { return Exchange("GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n"); }
  // The service site's answer with a body of this type.
  std::string List(const std::string& type, const std::string& body) {
    return Exchange("GET /cache.txt HTTP/1.1\r\nHost: mute-net.sourceforge.net\r\n\r\n",
                    "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  uint32_t Posted(const std::string& body) {
    FlowBuffer b;
    b.Append(body.data(), body.size());
    return MuteNetInspector::PostListedHosts(b, b.Begin(), b.End());
  }

  EventDelivery delivery_;
  HttpRig<MuteNetInspector> rig{&MuteNetInspector::InitPlugin};
};

TEST_F(MuteNetTest, TheKeyLineOpensAConnection) {
  struct Case {
    const char* what;
    uint8_t direction;
    std::string bytes;
    bool named;
  } cases[] = {
      {"from the client", 0, "PublicKey: 9F3A", true},
      {"from the server", 1, "PublicKey: 9F3A", true},
      {"without the blank", 0, "PublicKey:9F3A", false},
      {"lower case", 0, "publickey: 9F3A", false},
      {"cut", 0, "PublicKey:", false},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    w->tuple.dport = 4900;
    w->Send(c.direction, c.bytes);
    EXPECT_EQ(w->app_stack.Current() == m()->ProtocolId(), c.named) << c.what;
  }
}

TEST_F(MuteNetTest, EachLineOfTheListTeachesItsHost) {
  EXPECT_EQ(Posted("http://a.example.org/x\nhttp://b.example.org/y\r\nhttp://c.example.org/"), 3u);
  struct Case {
    const char* what;
    std::string body;
    uint32_t posted;
  } cases[] = {
      {"no slash before the end", "http://a.example.org", 0},
      {"empty host, then a host", "http:///x\nhttp://b.example.org/y\n", 1},
      {"first line is not a URL", "#list\nhttp://b.example.org/y\n", 0},
      {"stops at the first other line", "http://a.example.org/\nftp://b.example.org/\nhttp://c.example.org/\n", 1},
      {"a pattern is no host", "http://*/x\nhttp://*.org/x\n", 0},
      {"a blank is learnt as it stands", "http://a b.org/x\n", 1},
      {"upper case scheme", "HTTP://a.example.org/x\n", 0},
      {"an address literal", "http://198.51.100.7/x\n", 1},
      {"the unspecified address, as text", "http://0.0.0.0/x\n", 1},
      {"a host with its port", "http://a.example.org:8080/x\n", 1},
      {"an underscore", "http://my_host.example.org/x\n", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Posted(c.body), c.posted) << c.what;
  std::string many;
  for (int i = 0; i < 100; ++i) many += "http://h" + std::to_string(i) + ".example.org/\n";
  EXPECT_EQ(Posted(many), 100u) << "a long list teaches every host it holds";
  DeliverPendingEvents();
}

TEST_F(MuteNetTest, TheServiceSiteTeachesExactHostRules) {
  EXPECT_EQ(List("text/plain; charset=utf-8", "http://peer.example.org/mute\n"), "TCP HTTP MUTENET");
  DeliverPendingEvents();
  EXPECT_EQ(Learnt(), 1u);
  EXPECT_EQ(Get("peer.example.org"), "TCP HTTP MUTENET");
  EXPECT_EQ(Get("PEER.example.org"), "TCP HTTP MUTENET");
  EXPECT_EQ(Get("sub.peer.example.org"), "TCP HTTP");
  // Learnt again: one rule still.
  List("text/plain", "http://peer.example.org/mute\n");
  DeliverPendingEvents();
  EXPECT_EQ(Learnt(), 1u);
}

TEST_F(MuteNetTest, OnlyPlainTextListsTeach) {
  EXPECT_EQ(List("text/plai", "http://a.example.org/\n"), "TCP HTTP MUTENET");
  EXPECT_EQ(List("text/html", "http://b.example.org/\n"), "TCP HTTP MUTENET");
  DeliverPendingEvents();
  EXPECT_EQ(Learnt(), 0u);
}

TEST_F(MuteNetTest, EventsWithoutTheirEndOrWithPatternsAreDropped) {
  const char unterminated[] = {'a', '.', 'o', 'r', 'g'};
  m()->OnHostEvent(unterminated, sizeof unterminated);
  m()->OnHostEvent("*", 2);
  m()->OnHostEvent("*.org", 6);
  m()->OnHostEvent("", 1);
  m()->OnHostEvent(nullptr, 8);
  EXPECT_EQ(Learnt(), 0u);
  m()->OnHostEvent("a.org", 6);
  EXPECT_EQ(Learnt(), 1u);
}

// Learnt rules have no lifetime and no bound: a host learnt after more
// than a thousand others is named, and so is the first one an hour later.
TEST_F(MuteNetTest, LearningNeverStopsAndLearntRulesDoNotExpire) {
  SetThreadClock(uint64_t{1000} * 1000000);
  constexpr int kHosts = 1100;
  for (int i = 0; i < kHosts; ++i) {
    const std::string host = "h" + std::to_string(i) + ".example.org";
    m()->OnHostEvent(host.c_str(), static_cast<uint32_t>(host.size() + 1));
  }
  EXPECT_EQ(Learnt(), static_cast<uint64_t>(kHosts));
  EXPECT_EQ(Get("h1099.example.org"), "TCP HTTP MUTENET");
  SetThreadClock(uint64_t{1000 + 3700} * 1000000);
  EXPECT_EQ(Get("h0.example.org"), "TCP HTTP MUTENET");
  EXPECT_EQ(Learnt(), static_cast<uint64_t>(kHosts));
}

// The instance's own rules go with it; the rules it learnt stay in the store.
TEST_F(MuteNetTest, LearntRulesStayWhenTheInstanceGoes) {
  m()->OnHostEvent("a.example.org", 14);
  ASSERT_EQ(Get("a.example.org"), "TCP HTTP MUTENET");
  PluginEntries<MuteNetInspector>::DestroyInstance();
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), 1u);
  ASSERT_TRUE(PluginEntries<MuteNetInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<MuteNetInspector>::BindInstance());
  EXPECT_EQ(Get("a.example.org"), "TCP HTTP MUTENET");
}

TEST_F(MuteNetTest, MutatedListsAreReadWithinTheirBytes) {
  const Session valid = {{1, "http://a.example.org/x\nhttp://b.example.org/\r\nhttp://c.example.org/y\n"}};
  EXPECT_GT(ForEachMutation(valid, [&](const Session& s) { Posted(s[0].bytes); }), 0u);
  DeliverPendingEvents();
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.
TEST(MuteNetInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<MuteNetInspector>({"PublicKey: 3081899f"});
}

}  // namespace
}  // namespace zorv::testing
