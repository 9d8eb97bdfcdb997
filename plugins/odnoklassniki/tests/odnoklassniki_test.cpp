// The odnoklassniki plug-in beside the http plug-in: its host and Referer
// rules, the playback redirect whose 302 teaches a video server's address,
// the learnt Host rule's lifetime, the checks that keep a redirect from
// installing a wider rule, and the address reaching another worker.
#include <atomic>
#include <string>

#include "testkit/event_delivery.h"
#include "testkit/http_child_fixture.h"
#include "testkit/mutation_support.h"
#include "testkit/worker_rig.h"
#include "engine_fixture.h"
#include "stack_names.h"
#include "odnoklassniki_inspector.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/host_services.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

const std::string kRedirect = "GET /dk?st.cmd=moviePlaybackRedirect&mid=77 HTTP/1.1\r\nHost: www.ok.ru\r\n\r\n";

std::string Found(const std::string& location, const char* status = "302 Found") {
  return std::string("HTTP/1.1 ") + status + "\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

std::string GetFrom(const std::string& host) { return "GET /video/1.mp4 HTTP/1.1\r\nHost: " + host + "\r\n\r\n"; }

class OdnoklassnikiTest : public HttpChildTest<OdnoklassnikiInspector, OdnoklassnikiInspector::InitPlugin> {
 protected:
  ~OdnoklassnikiTest() override { SetThreadClock(0); }
  std::string Names(const std::string& request, const std::string& response = "", uint16_t sport = 40000) {
    lyx::intrusive_ptr<Wire> w = Connect(kTransportTcp, sport, 80);
    w->Send(0, request);
    if (!response.empty()) w->Send(1, response);
    DeliverPendingEvents();
    return ProtocolNames(w->app_stack);
  }
  static KeyValueRuleStore* HeaderRules() {
    return InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  }

  EventDelivery delivery_;
};

TEST_F(OdnoklassnikiTest, TheNetworksHostsAndMobileReferer) {
  struct Case {
    std::string request;
    const char* names;
  };
  const Case cases[] = {
      {GetFrom("ok.ru"), "HTTP ODNOKLAS"},
      {GetFrom("www.ok.ru"), "HTTP ODNOKLAS"},
      {GetFrom("book.ru"), "HTTP"},
      {"GET / HTTP/1.1\r\nHost: cdn.example.net\r\nReferer: http://m.ok.ru/dk?st.cmd=main\r\n\r\n", "HTTP ODNOKLAS"},
      {"GET / HTTP/1.1\r\nHost: cdn.example.net\r\nReferer: https://m.ok.ru/\r\n\r\n", "HTTP"},
      // Both the sub-domain rule (which appends) and the Referer rule
      // (which does not repeat the top).
      {"GET / HTTP/1.1\r\nHost: m.ok.ru\r\nReferer: http://m.ok.ru/x\r\n\r\n", "HTTP ODNOKLAS"},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(c.request), c.names) << c.request;
}

TEST_F(OdnoklassnikiTest, ARedirectToAnAddressNamesThatHostForThirtySeconds) {
  SetThreadClock(1000000);
  const uint64_t before = HeaderRules()->RuleCount();
  EXPECT_EQ(Names(kRedirect, Found("http://10.1.2.3/video/77.mp4?sig=1")), "HTTP ODNOKLAS");
  EXPECT_EQ(HeaderRules()->RuleCount(), before + 1);
  EXPECT_EQ(Names(GetFrom("10.1.2.3"), "", 40001), "HTTP ODNOKLAS");
  EXPECT_EQ(Names(GetFrom("10.1.2.4"), "", 40002), "HTTP");
  // Thirty seconds after its last use the rule is gone.
  SetThreadClock(1000000 + 32 * 1000000ull);
  EXPECT_EQ(Names(GetFrom("10.1.2.3"), "", 40003), "HTTP");
}

TEST_F(OdnoklassnikiTest, OnlyA302ToHttpAnAddressAndAPathTeaches) {
  struct Case {
    std::string response;
    bool learnt;
  };
  const Case cases[] = {
      {Found("http://1.2.3.4/"), true},  // exactly 15 bytes
      {Found("http://1.2.3.4"), false},  // no path
      {Found("https://10.1.2.3/v"), false},
      {Found("http://vd1.mycdn.me/v"), false},
      {Found("http://10.1.2.3/v", "301 Moved Permanently"), false},
      {Found("http://10.1.2.3/v", "200 OK"), false},
      {Found("http://10.1.2.3:8080/v"), false},
      {Found("http://10.1.2.*/v"), false},
      {Found("http://*/v"), false},
      {Found("http://0.0.0.0/v"), false},
      {Found("http://224.0.0.9/v"), false},
      {Found("http://255.255.255.255/v"), false},
      {Found("http://256.1.2.3/v"), false},
      {Found("http://1.2.3/v"), false},
      {Found("http://1.2.3.4.5/v"), false},
      {Found("HTTP://10.1.2.3/v"), false},
      {"HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n", false},
  };
  uint16_t sport = 41000;
  for (const Case& c : cases) {
    const uint64_t before = HeaderRules()->RuleCount();
    EXPECT_EQ(Names(kRedirect, c.response, sport++), "HTTP ODNOKLAS") << c.response;
    EXPECT_EQ(HeaderRules()->RuleCount(), before + (c.learnt ? 1 : 0)) << c.response;
  }
}

TEST_F(OdnoklassnikiTest, OtherRequestsDoNotWatchTheirResponse) {
  const uint64_t before = HeaderRules()->RuleCount();
  EXPECT_EQ(Names("GET /dk?st.cmd=userMain HTTP/1.1\r\nHost: www.ok.ru\r\n\r\n", Found("http://10.1.2.3/v")),
            "HTTP ODNOKLAS");
  EXPECT_EQ(Names("GET /dk?st.cmd=moviePlaybackRedirect HTTP/1.1\r\nHost: ok.ru\r\n\r\n", Found("http://10.1.2.3/v"),
                  40001),
            "HTTP ODNOKLAS");  // the exact domain only pushes
  EXPECT_EQ(HeaderRules()->RuleCount(), before);
}

TEST_F(OdnoklassnikiTest, EventsAreCheckedAgainWhereTheyArrive) {
  const uint64_t before = HeaderRules()->RuleCount();
  for (const std::string& text : {std::string("*"), std::string("10.1.2.*"), std::string("10.1.2.3 "),
                                  std::string("0.0.0.0"), std::string("10.1.2.3\0", 9), std::string("")})
    EXPECT_FALSE(plugin->OnServerEvent(text.data(), static_cast<uint32_t>(text.size()))) << text;
  EXPECT_FALSE(plugin->OnServerEvent(nullptr, 7));
  EXPECT_EQ(HeaderRules()->RuleCount(), before);
  EXPECT_TRUE(plugin->OnServerEvent("10.9.8.7", 8));
  EXPECT_EQ(HeaderRules()->RuleCount(), before + 1);
}

TEST_F(OdnoklassnikiTest, MutatedRedirectsLearnOnlyAddressLiterals) {
  const Session valid = {{0, kRedirect}, {1, Found("http://10.1.2.3/video/77.mp4")}};
  KeyValueRuleStore* http = HeaderRules();
  const uint64_t before = http->RuleCount();
  uint16_t sport = 20000;
  const uint64_t fed = ForEachMutation(valid, [&](const Session& s) {
    lyx::intrusive_ptr<Wire> w = Connect(kTransportTcp, sport++, 80);
    for (const SessionStep& step : s) w->Send(step.direction, step.bytes);
    DeliverPendingEvents();
  });
  EXPECT_GT(fed, 500u);
  // Whatever was learnt is a literal Host rule on one address: no request
  // to a name reaches it.
  EXPECT_GT(http->RuleCount(), before);
  InspectorChain chain;
  http->SetupRule("Host", "www.example.com", 15, chain);
  EXPECT_TRUE(chain.empty());
}

TEST(OdnoklassnikiLocation, TheAddressTextIsCutAtTheFirstSlash) {
  struct Case {
    const char* location;
    const char* text;  // nullptr: refused
  };
  const Case cases[] = {
      {"http://192.168.10.200/a/b", "192.168.10.200"},
      {"http://1.2.3.4/", "1.2.3.4"},
      {"http://1.2.3.4//", "1.2.3.4"},
      {"http://1234.2.3.4/", nullptr},
      {"http:///1.2.3.4/", nullptr},
      {"http://1.2.3.4?x=/", nullptr},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    const std::string v = c.location;
    ASSERT_TRUE(b.Append(v.data(), v.size()));
    char out[OdnoklassnikiInspector::kMaxAddressText + 1];
    uint64_t length = 99;
    const bool ok = OdnoklassnikiInspector::ParseLocationAddress(FlowString(&b, 0, v.size()), out, &length);
    EXPECT_EQ(ok, c.text != nullptr) << c.location;
    if (ok && c.text) EXPECT_EQ(std::string(out, length), c.text) << c.location;
    if (!ok) EXPECT_EQ(length, 0u) << c.location;
  }
}

TEST(OdnoklassnikiWorkers, AServerLearntOnOneWorkerIsAHostRuleOnTheOther) {
  WorkerRig<OdnoklassnikiInspector> rig(&OdnoklassnikiInspector::InitPlugin, kModuleHttp, kIfaceKeyValueRules);
  ASSERT_TRUE(rig.ready());
  std::atomic<uint64_t> rules_before{0};
  rig.RunOn(1, [&] {
    rules_before = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules)->RuleCount();
  });
  rig.RunOn(0, [&] { EXPECT_TRUE(PostSyncEvent(kOdnoklassnikiServersEvent, "10.1.2.3", 8)); });
  rig.Settle();
  std::atomic<int> matched{0};
  rig.RunOn(1, [&] {
    KeyValueRuleStore* http = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
    EXPECT_EQ(http->RuleCount(), rules_before + 1);
    InspectorChain chain;
    http->SetupRule("Host", "10.1.2.3", 8, chain);
    matched = static_cast<int>(chain.size());
  });
  EXPECT_EQ(matched, 1);
}

}  // namespace
}  // namespace zorv::testing
