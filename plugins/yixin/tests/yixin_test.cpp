// The yixin plug-in beside the http plug-in: its header rules, the upload
// URL, the location reply's first server, the learnt IPv4 Hosts and the
// checks that keep traffic from installing wider rules.
#include <string>

#include "testkit/http_child_fixture.h"
#include "testkit/event_delivery.h"
#include "yixin_inspector.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/sync_serializers.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

class YixinTest : public HttpChildTest<YixinInspector, YixinInspector::InitPlugin> {
 protected:
  int32_t yixin_id() const { return plugin->ProtocolId(); }
  // One request (and its answer when given) on a new connection; whether
  // it reads YIXIN.
  bool Named(const std::string& request, const std::string& reply = "", uint16_t sport = 40000) {
    lyx::intrusive_ptr<Wire> w = Connect(kTransportTcp, sport, 80);
    w->Send(0, request);
    if (!reply.empty()) w->Send(1, reply);
    return w->app_stack.Contains(yixin_id());
  }
  bool TakeServer(uint32_t address, uint16_t port) {
    IpAddr a(0, address), b(0, address);
    InspectorCallback cb = InspectorCallback::Bind<&YixinInspector::PushYixin>(plugin);
    uint8_t proto = 6;
    return ports->RemoveRule(proto, cb, port, port, a, b);
  }
  static KeyValueRuleStore* HeaderRules() {
    return InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  }

  EventDelivery delivery_;
};

std::string Upload(const std::string& url, const char* method = "POST") {
  return std::string(method) + " " + url + " HTTP/1.1\r\nHost: nos.example.net\r\nExpect: 100-continue\r\n"
                                           "Content-Length: 0\r\n\r\n";
}

std::string JsonReply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

TEST_F(YixinTest, UploadsNeedTheirThreeParametersInOrderAndALongEnoughUrl) {
  struct Case {
    std::string request;
    bool named;
  };
  const Case cases[] = {
      {Upload("/nos/upload?uid=1001&sid=ab12&resourceType=2"), true},
      {Upload("/nos/upload?uid=&sid=&resourceType=1"), true},   // 36 characters
      {Upload("/nos/upload?uid=&sid=&resourceType="), false},   // 35
      {Upload("/nos/upload?uid=1001&resourceType=2&sid=ab12"), false},
      {Upload("/nos/upload?uid=1001&sid=ab12&type=2&resourceType=2"), false},
      {Upload("/nos/upload?uid=1001&sid=ab12&resourceType"), false},
      {Upload("/nos/upload?uid=100100000000000000000000000000&"), false},
      {Upload("/nos/other?uid=1001&sid=ab12&resourceType=2"), false},
      {Upload("/nos/upload?uid=1001&sid=ab12&resourceType=2", "PUT"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(Named(c.request), c.named) << c.request;
}

TEST_F(YixinTest, TheLocationReplyTeachesItsFirstServerOnly) {
  struct Case {
    const char* body;
    uint32_t address;  // 0: nothing learnt
    uint16_t port;
  };
  const Case cases[] = {
      {"{\"link\":[\"198.51.100.7:8080\",\"198.51.100.8:8081\"]}", 0xC6336407, 8080},
      {"{\"link\":[\"198.51.100.9\"]}", 0, 0},         // no port
      {"{\"link\":[\"198.51.100.9:0\"]}", 0, 0},       // port 0 would be any port
      {"{\"link\":[\"0.0.0.0:8080\"]}", 0, 0},         // and this any address
      {"{\"link\":[\"198.51.100.9:8080", 0, 0},        // no closing quote
      {"{\"links\":[\"198.51.100.9:8080\"]}", 0, 0},
  };
  uint16_t sport = 41000;
  for (const Case& c : cases) {
    const uint64_t before = ports->RuleCount();
    EXPECT_TRUE(Named("GET /lbs HTTP/1.1\r\nHost: lbs.yixin.im\r\n\r\n", JsonReply(c.body), sport++)) << c.body;
    DeliverPendingEvents();
    if (c.address) {
      EXPECT_TRUE(TakeServer(c.address, c.port)) << c.body;
      EXPECT_FALSE(TakeServer(0xC6336408, 8081)) << c.body;
    } else {
      EXPECT_EQ(ports->RuleCount(), before) << c.body;
    }
  }
}

TEST_F(YixinTest, TheMessengersUserAgentTeachesABareIpv4Host) {
  const uint64_t before = HeaderRules()->RuleCount();
  EXPECT_TRUE(Named("GET / HTTP/1.1\r\nHost: 198.51.100.20\r\nUser-Agent: yixin_ios\r\n\r\n"));
  EXPECT_TRUE(Named("GET / HTTP/1.1\r\nHost: 198.51.100.2*\r\nUser-Agent: YIXIN-PC\r\n\r\n"));
  EXPECT_TRUE(Named("GET / HTTP/1.1\r\nHost: im.example.net\r\nUser-Agent: yixin_ios\r\n\r\n"));
  DeliverPendingEvents();
  EXPECT_EQ(HeaderRules()->RuleCount(), before + 1);
  EXPECT_TRUE(Named("GET / HTTP/1.1\r\nHost: 198.51.100.20\r\nUser-Agent: curl/8\r\n\r\n", "", 40001));
  EXPECT_FALSE(Named("GET / HTTP/1.1\r\nHost: 198.51.100.21\r\nUser-Agent: curl/8\r\n\r\n", "", 40002));
}

TEST_F(YixinTest, OnlyADottedQuadWithAnOptionalPortIsALearnableHost) {
  struct Case {
    const char* host;
    bool learnable;
  };
  const Case cases[] = {
      {"1.2.3.4", true},         {"255.255.255.255:65535", true}, {"10.0.0.1:80", true},
      {"1.2.3.4*", false},       {"1.2.3.4:*", false},            {"1.2.3.4:0", false},
      {"1.2.3.4:65536", false},  {"1.2.3.4:", false},             {"256.1.1.1", false},
      {"1.2.3", false},          {"1.2.3.4.5", false},            {"a.b.c.d", false},
      {"1.2.3.4 ", false},       {"", false},                     {"1.2.3.4:8080x", false},
      {"1111.2.3.4", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(YixinInspector::IsLearnableHost(c.host, std::string(c.host).size()), c.learnable) << c.host;
}

TEST_F(YixinTest, HostEventsAreCheckedAgainWhereTheyArrive) {
  const uint64_t before = HeaderRules()->RuleCount();
  const std::string glob = "*";
  plugin->OnHostEvent(glob.data(), static_cast<uint32_t>(glob.size()));
  const std::string wide = "1.2.3.4*";
  plugin->OnHostEvent(wide.data(), static_cast<uint32_t>(wide.size()));
  const std::string good = "1.2.3.4";
  plugin->OnHostEvent(good.data(), 0);
  plugin->OnHostEvent(nullptr, 7);
  EXPECT_EQ(HeaderRules()->RuleCount(), before);
  plugin->OnHostEvent(good.data(), static_cast<uint32_t>(good.size()));
  EXPECT_EQ(HeaderRules()->RuleCount(), before + 1);

  Endpoint udp;
  udp.address = IpAddr(0, 0xC6336409);
  udp.port = 9000;
  udp.transport = 17;
  const uint64_t rules = ports->RuleCount();
  plugin->OnServerEvent(&udp, sizeof(udp));
  udp.transport = 6;
  plugin->OnServerEvent(&udp, sizeof(udp) - 1);
  EXPECT_EQ(ports->RuleCount(), rules);
  plugin->OnServerEvent(&udp, sizeof(udp));
  EXPECT_TRUE(TakeServer(0xC6336409, 9000));
}

TEST_F(YixinTest, ASecondHitPushesNothingNew) {
  lyx::intrusive_ptr<Wire> w = Connect();
  w->Send(0, "GET /yixinpublic/a HTTP/1.1\r\nHost: www.yixin.im\r\nYX-PN: 2\r\nUser-Agent: YIXIN-PC\r\n\r\n");
  int count = 0;
  for (int32_t id : w->app_stack) count += id == yixin_id();
  EXPECT_EQ(count, 1);
}

TEST_F(YixinTest, TeardownRemovesEveryRuleItAdded) {
  const uint64_t with = HeaderRules()->RuleCount();
  plugin->ExitThread();
  EXPECT_EQ(HeaderRules()->RuleCount(), with - 11);
  plugin->Initialize();
  EXPECT_EQ(HeaderRules()->RuleCount(), with);
}

}  // namespace
}  // namespace zorv::testing
