// The http plug-in on the test thread: its thread instance bound against an
// IP and port rule store of the test's own, connections fed text pieces
// through the chain that store builds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/chain_first_test.h"
#include "testkit/first_call_rig.h"
#include "testkit/web_test_support.h"
#include "http_inspector.h"
#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/configuration.h"
#include "zorv/protocol.h"
#include "framework/web/auto_referer.h"
#include "http_ids.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

using http::HttpDpi;
using http::HttpInspector;

IpAddr V4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return IpAddr(0, (a << 24) | (b << 16) | (c << 8) | d); }

class HttpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(HttpInspector::InitPlugin());
    ASSERT_TRUE(RegisterProtocol("CLAIMED"));
    ASSERT_TRUE(RegisterProtocol("URLA"));
    ASSERT_TRUE(RegisterProtocol("URLB"));
  }
  void SetUp() override {
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, ports.get()));
    ASSERT_TRUE(PluginEntries<HttpInspector>::CreateInstance());
    ASSERT_TRUE(PluginEntries<HttpInspector>::RegisterInterfaces());
    ASSERT_TRUE(PluginEntries<HttpInspector>::BindInstance());
    h = ThreadInstance<HttpInspector>();
    ASSERT_NE(h, nullptr);
    http_id = GetProtocolId("HTTP");
    tunnel_id = GetProtocolId("HTTPTNNL");
    wire = Connect(kTransportTcp, 80);
  }
  void TearDown() override {
    for (const char* name : subscribed) UnsubscribeAttribute(name);
    Configuration::Update(HttpInspector::kMaxPersistKey, "1");
    wire.reset();
    PluginEntries<HttpInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, ports.get());
  }

  lyx::intrusive_ptr<Wire> Connect(uint8_t proto, uint16_t port) {
    lyx::intrusive_ptr<Wire> w(new (kLocalPool) Wire(nullptr));
    w->tuple.src = V4(10, 0, 0, 1);
    w->tuple.dst = V4(192, 0, 2, 1);
    w->tuple.sport = 40000;
    w->tuple.dport = port;
    w->tuple.proto = proto;
    return w;
  }
  // Subscribes the names (the instance registers them again) and asks the
  // connection for metadata.
  void Subscribe(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      ASSERT_TRUE(SubscribeAttribute(name));
      subscribed.push_back(name);
    }
    h->UnregisterAttributes();
    h->RegisterAttributes();
    wire->flags |= ConnFlags::Metadata;
  }
  KeyValueRuleStore* HeaderRules() {
    return InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  }
  HttpDpi* Dpi(Wire& w) {
    for (uint32_t d = 0; d < 2; ++d)
      if (w.pending_event(d) != 0) return dynamic_cast<HttpDpi*>(w.pending_callback(d).object());
    return nullptr;
  }
  std::vector<int32_t> Stack(Wire& w) {
    std::vector<int32_t> ids;
    for (int32_t id : w.app_stack) ids.push_back(id);
    return ids;
  }

  lyx::intrusive_ptr<IpPortRuleStore> ports{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
  HttpInspector* h = nullptr;
  lyx::intrusive_ptr<Wire> wire;
  int32_t http_id = 0;
  int32_t tunnel_id = 0;
  std::vector<const char*> subscribed;
};

TEST_F(HttpTest, GetOnPort80ReadsHttpWithItsUrlAndOffersTheBareHost) {
  Subscribe({HttpInspector::kUrlAttribute, "http.request.header.host"});
  AttributeLog log;
  lyx::intrusive_ptr<Probe> probe(new (kLocalPool) Probe(kMoreData));
  ASSERT_TRUE(HeaderRules()->AddRule("Host", "host", InspectorCallback(probe.get()), kPriorityDefault,
                                     SyncEventId::None, 0, kExpiryFixed));
  EXPECT_EQ(wire->Send(0, "GET /path HTTP/1.1\r\nHost: host:8080\r\n\r\n") & kKeep, kKeep);
  EXPECT_EQ(wire->app_stack.Current(), http_id);
  EXPECT_EQ(Stack(*wire), (std::vector<int32_t>{http_id}));
  std::vector<AttributeLog::Value> url = log.Named(HttpInspector::kUrlAttribute);
  ASSERT_EQ(url.size(), 1u);
  EXPECT_EQ(url[0].value, "http://host:8080/path");
  std::vector<AttributeLog::Value> host = log.Named("http.request.header.host");
  ASSERT_FALSE(host.empty());
  EXPECT_EQ(host[0].value, "host:8080");  // attributes come before the normalisation
  ASSERT_EQ(probe->seen.size(), 1u);
  EXPECT_EQ(probe->seen[0].start, "GET /path Host=host");
}

TEST_F(HttpTest, AHostRuleClaimsTheConnectionOnTopOfHttp) {
  lyx::intrusive_ptr<AppPusher> claim(new (kLocalPool) AppPusher(GetProtocolId("CLAIMED")));
  ASSERT_TRUE(HeaderRules()->AddRule("host", "*.video.example", InspectorCallback(claim.get()), kPriorityDefault,
                                     SyncEventId::None, 0, kExpiryFixed));
  EXPECT_EQ(wire->Send(0, "GET /watch?v=1 HTTP/1.1\r\nHost: www.video.example\r\n\r\n"), kDone);
  EXPECT_EQ(Stack(*wire), (std::vector<int32_t>{http_id, GetProtocolId("CLAIMED")}));
  EXPECT_EQ(wire->app_stack.Current(), GetProtocolId("CLAIMED"));
}

TEST_F(HttpTest, AnyPortAndUdpRecognition) {
  struct Case {
    uint8_t proto;
    uint16_t port;
    const char* first;
    bool http;
  };
  const Case cases[] = {
      {6, 8000, "GET / HTTP/1.1\r\n\r\n", true},
      {6, 8080, "POST /f HTTP/1.0\r\n\r\n", true},
      {17, 1900, "M-SEARCH * HTTP/1.1\r\nST: ssdp:all\r\n\r\n", false},
      {17, 1900, "NOTIFY * HTTP/1.1\r\n\r\n", false},
      {17, 5000, "GET /u HTTP/1.1\r\n\r\n", true},
      {6, 25, "EHLO mail.example\r\n", false},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = Connect(c.proto, c.port);
    w->Send(0, c.first);
    EXPECT_EQ(w->app_stack.Current() == http_id, c.http) << c.first;
  }
}

TEST_F(HttpTest, MaxPersistEndsInspectionAfterItsTransactions) {
  const std::string request = "GET / HTTP/1.1\r\n\r\n";
  const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  EXPECT_EQ(wire->Send(0, request), kKeep);
  EXPECT_EQ(wire->Send(1, response), kDone);  // the default: one transaction

  ASSERT_TRUE(Configuration::Update(HttpInspector::kMaxPersistKey, "2"));
  EXPECT_EQ(h->max_transactions(), 2u);
  lyx::intrusive_ptr<Wire> w = Connect(kTransportTcp, 80);
  w->Send(0, request);
  EXPECT_EQ(w->Send(1, response), kKeep);
  w->Send(0, request);
  EXPECT_EQ(w->Send(1, response), kDone);

  ASSERT_TRUE(Configuration::Update(HttpInspector::kMaxPersistKey, "0"));
  w = Connect(kTransportTcp, 80);
  for (int i = 0; i < 5; ++i) {
    w->Send(0, request);
    EXPECT_EQ(w->Send(1, response), kKeep);
  }
}

TEST_F(HttpTest, MaxPersistValidator) {
  for (const char* ok : {"0", "1", "5"}) EXPECT_TRUE(HttpInspector::ValidateMaxPersist("k", "1", ok)) << ok;
  for (const char* bad : {"-1", "abc", ""}) EXPECT_FALSE(HttpInspector::ValidateMaxPersist("k", "1", bad)) << bad;
  EXPECT_FALSE(Configuration::Update(HttpInspector::kMaxPersistKey, "abc"));
}

TEST_F(HttpTest, ResponseBodiesFollowTheRequestTheyAnswer) {
  ASSERT_TRUE(Configuration::Update(HttpInspector::kMaxPersistKey, "0"));
  struct Case {
    const char* request;
    const char* response;
    bool complete;  // the transaction ended with the response's head
  };
  const Case cases[] = {
      {"GET", "HTTP/1.1 204 No Content\r\n\r\n", true},
      {"GET", "HTTP/1.1 304 Not Modified\r\n\r\n", true},
      {"GET", "HTTP/1.1 200 OK\r\n\r\n", true},
      {"GET", "HTTP/1.0 200 OK\r\n\r\nrest", false},
      {"GET", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", true},
      {"GET", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", false},
      {"HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", true},
      {"GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", false},
      {"GET", "HTTP/1.1 200 OK\r\nContent-Length-X: 100\r\n\r\n", true},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = Connect(kTransportTcp, 80);
    w->Send(0, std::string(c.request) + " / HTTP/1.1\r\n\r\n");
    w->Send(1, c.response);
    HttpDpi* dpi = Dpi(*w);
    ASSERT_NE(dpi, nullptr) << c.response;
    EXPECT_EQ(dpi->transactions(0).empty(), c.complete) << c.request << " " << c.response;
  }
}

TEST_F(HttpTest, PipelinedHeadAndGetAreFramedByTheirOwnMethods) {
  ASSERT_TRUE(Configuration::Update(HttpInspector::kMaxPersistKey, "0"));
  wire->Send(0, "HEAD /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n");
  EXPECT_EQ(wire->Send(1, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"
                          "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"),
            kKeep);
  HttpDpi* dpi = Dpi(*wire);
  ASSERT_NE(dpi, nullptr);
  EXPECT_TRUE(dpi->transactions(0).empty());
}

TEST_F(HttpTest, RequestBodiesAndContinue) {
  ASSERT_TRUE(Configuration::Update(HttpInspector::kMaxPersistKey, "0"));
  wire->Send(0, "POST /up HTTP/1.1\r\nContent-Length: 0\r\n\r\nPUT /x HTTP/1.1\r\nExpect: 100-continue\r\n"
                "Content-Length: 4\r\n\r\n");
  wire->Send(1, "HTTP/1.1 200 OK\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n");
  HttpDpi* dpi = Dpi(*wire);
  ASSERT_NE(dpi, nullptr);
  EXPECT_EQ(dpi->transactions(0).size(), 1u);
  wire->Send(0, "abcd");
  EXPECT_EQ(wire->Send(1, "HTTP/1.1 201 Created\r\n\r\n"), kKeep);
  EXPECT_TRUE(dpi->transactions(0).empty());
  EXPECT_EQ(dpi->transaction_counter(), 2u);
}

TEST_F(HttpTest, HostNormalisation) {
  struct Case {
    const char* value;
    const char* first;   // what the rules see first
    const char* second;  // the untouched copy, or null
  };
  const Case cases[] = {
      {"name:8080", "name", "name:8080"}, {"name.", "name", "name."},
      {"name.:80", "name", "name.:80"},   {"name:1234567", "name:1234567", nullptr},
      {"name:65536", "name:65536", nullptr}, {"name:80x", "name:80x", nullptr},
      {"[::1]", "[::1]", nullptr},        {"[::1]:8080", "[::1]", "[::1]:8080"},
      {"::1", "::1", nullptr},            {"name", "name", nullptr},
      {"[::1", "[::1", nullptr},          {".", ".", nullptr},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    std::string text = std::string("Host: ") + c.value + "\r\n\r\n";
    ASSERT_TRUE(b.Append(text.data(), text.size()));
    WebMessage m;
    ASSERT_TRUE(m.header.Parse(b));
    HttpDpi::NormaliseHost(m);
    std::vector<std::string> values;
    for (const KeyValueEntry& e : m.header.Entries()) values.push_back(Text(m.header.Value(e)));
    std::vector<std::string> expected{c.first};
    if (c.second) expected.push_back(c.second);
    EXPECT_EQ(values, expected) << c.value;
  }
}

TEST_F(HttpTest, ConnectAnsweredWith200ClassifiesTheTunnel) {
  wire->Send(0, "CONNECT 192.0.2.7:443 HTTP/1.1\r\nHost: 192.0.2.7:443\r\n\r\n");
  wire->Send(1, "HTTP/1.1 200 Connection established\r\n\r\n");
  HttpDpi* dpi = Dpi(*wire);
  ASSERT_NE(dpi, nullptr);
  ASSERT_NE(dpi->tunnel(), nullptr);
  // The answer travelled in direction 1: the target is the tuple's source end.
  EXPECT_TRUE(dpi->tunnel()->GetTuple().src == V4(192, 0, 2, 7));
  EXPECT_EQ(dpi->tunnel()->GetTuple().sport, 443);
  EXPECT_EQ(dpi->tunnel()->GetTuple().proto, 6);
  EXPECT_EQ(wire->app_stack.Current(), tunnel_id);
  // The tunnel's own first line is found by the any-port rule.
  wire->Send(0, "GET /inner HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(Stack(*wire), (std::vector<int32_t>{http_id, tunnel_id, http_id}));
  EXPECT_EQ(wire->app_stack.Current(), http_id);
}

TEST_F(HttpTest, ConnectRefusedStaysPlainHttp) {
  ASSERT_TRUE(Configuration::Update(HttpInspector::kMaxPersistKey, "0"));
  wire->Send(0, "CONNECT 192.0.2.7:443 HTTP/1.1\r\n\r\n");
  wire->Send(1, "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
  HttpDpi* dpi = Dpi(*wire);
  ASSERT_NE(dpi, nullptr);
  EXPECT_EQ(dpi->tunnel(), nullptr);
  EXPECT_TRUE(dpi->connect_target().empty());
  EXPECT_EQ(Stack(*wire), (std::vector<int32_t>{http_id}));
}

TEST_F(HttpTest, UrlRules) {
  ICustomClassify* custom = InterfaceBroker::Get<ICustomClassify>(kModuleHttp, kIfaceCustomClassify);
  ASSERT_NE(custom, nullptr);
  const int32_t a = GetProtocolId("URLA"), b = GetProtocolId("URLB");
  Inspector* handle = nullptr;
  ASSERT_EQ(custom->AddCustomRule("url=http://h.example/a/b*", a, handle), ICustomClassify::kOk);
  ASSERT_EQ(custom->AddCustomRule("URL=h.example/a/b", b, handle), ICustomClassify::kOk);
  EXPECT_EQ(custom->AddCustomRule("url=/nohost", a, handle), ICustomClassify::kNotStored);
  EXPECT_EQ(h->url_matcher_count(), 1u);
  struct Case {
    const char* uri;
    int32_t pushed;  // 0: none
  };
  const Case cases[] = {{"/a/b", b}, {"/a/bc", a}, {"/a", 0}, {"/x/a/b", 0}};
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = Connect(kTransportTcp, 80);
    w->Send(0, std::string("GET ") + c.uri + " HTTP/1.1\r\nHost: h.example\r\n\r\n");
    EXPECT_EQ(w->app_stack.Current(), c.pushed ? c.pushed : http_id) << c.uri;
  }
  EXPECT_EQ(custom->RemoveCustomRule("url=http://h.example/a/b*", a, nullptr), ICustomClassify::kOk);
  EXPECT_EQ(custom->RemoveCustomRule("url=h.example/a/b", b, nullptr), ICustomClassify::kOk);
  EXPECT_EQ(h->url_matcher_count(), 0u);
  EXPECT_EQ(custom->RemoveCustomRule("url=h.example/a/b", b, nullptr), ICustomClassify::kNotStored);
  lyx::intrusive_ptr<Wire> w = Connect(kTransportTcp, 80);
  w->Send(0, "GET /a/b HTTP/1.1\r\nHost: h.example\r\n\r\n");
  EXPECT_EQ(w->app_stack.Current(), http_id);
}

TEST_F(HttpTest, SplitUrl) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    const char* path;
  };
  const Case cases[] = {
      {"http://h/p/q", true, "h", "/p/q"}, {"h", true, "h", "/"}, {"h*", true, "h*", "/*"},
      {"/p", false, "", "/p"},             {"http://", false, "", "/"},
  };
  for (const Case& c : cases) {
    lyx::string host, path;
    EXPECT_EQ(http::SplitUrl(c.text, host, path), c.ok) << c.text;
    EXPECT_EQ(std::string(host.c_str()), c.host) << c.text;
    EXPECT_EQ(std::string(path.c_str()), c.path) << c.text;
  }
}

TEST_F(HttpTest, UrlPathsSortLongestFirstExactBeforePrefix) {
  http::CustomUrlMatcher m("h");
  for (const char* p : {"/a*", "/a/b*", "/a/b", "/"}) ASSERT_TRUE(m.AddPath(p, 1));
  EXPECT_FALSE(m.AddPath("", 1));
  std::vector<std::string> order;
  for (const auto& p : m.paths()) order.push_back(p.path.c_str());
  EXPECT_EQ(order, (std::vector<std::string>{"/a/b", "/a/b*", "/a*", "/"}));
  EXPECT_TRUE(m.RemovePath("/a*", 1));
  EXPECT_FALSE(m.RemovePath("/a*", 1));
}

TEST_F(HttpTest, GenericCustomRulesAndMethods) {
  ICustomClassify* custom = InterfaceBroker::Get<ICustomClassify>(kModuleHttp, kIfaceCustomClassify);
  ASSERT_NE(custom, nullptr);
  Inspector* handle = nullptr;
  EXPECT_EQ(custom->AddCustomRule("garbage", 1, handle), ICustomClassify::kInvalid);
  ASSERT_EQ(custom->AddCustomRule("User-Agent=Claimer*", GetProtocolId("CLAIMED"), handle), ICustomClassify::kOk);
  EXPECT_EQ(wire->Send(0, "GET / HTTP/1.1\r\nUser-Agent: Claimer 1\r\n\r\n"), kDone);
  EXPECT_EQ(wire->app_stack.Current(), GetProtocolId("CLAIMED"));

  auto* methods = InterfaceBroker::Get<IExtendWebMethod>(kModuleHttp, IExtendWebMethod::kInterface);
  ASSERT_NE(methods, nullptr);
  std::string name = "PROPFIND";
  EXPECT_TRUE(methods->AddMethod(name.c_str()));
  EXPECT_FALSE(methods->AddMethod("PROPFIND"));
  name.assign("XXXXXXXX");  // the list holds its own copy
  lyx::intrusive_ptr<Wire> w = Connect(kTransportTcp, 80);
  w->Send(0, "PROPFIND /dav HTTP/1.1\r\n\r\n");
  EXPECT_EQ(w->app_stack.Current(), http_id);
}

TEST_F(HttpTest, OnlyMethodsThatBeginWithACapitalAreAdded) {
  auto* methods = InterfaceBroker::Get<IExtendWebMethod>(kModuleHttp, IExtendWebMethod::kInterface);
  ASSERT_NE(methods, nullptr);
  EXPECT_FALSE(methods->AddMethod("propfind"));
  EXPECT_FALSE(methods->AddMethod("_POLL"));
  EXPECT_FALSE(methods->AddMethod(""));
  EXPECT_FALSE(methods->AddMethod(nullptr));
  EXPECT_TRUE(methods->AddMethod("MKCOL"));
  lyx::intrusive_ptr<Wire> w = Connect(kTransportTcp, 8000);
  w->Send(0, "MKCOL /dav HTTP/1.1\r\n\r\n");
  EXPECT_EQ(w->app_stack.Current(), http_id);
}

// The any-port rules carry the first-data test; the ports the port table
// names HTTP keep rows of their own without one, so a refusal there still
// gives the port's name up.
TEST_F(HttpTest, TheAnyPortRulesCarryTheFirstDataTest) {
  ExpectChainEntryTests(*ports, {
      {kTransportTcp, 40000, 80, nullptr},
      {kTransportTcp, 40000, 8080, nullptr},
      {kTransportTcp, 80, 40000, nullptr},
      {kTransportTcp, 40000, 8000, &HttpInspector::kAnyPortFirstTest},
      {kTransportUdp, 40000, 80, nullptr},
      {kTransportUdp, 8080, 40000, nullptr},
      {kTransportUdp, 40000, 5000, &HttpInspector::kAnyPortFirstTest},
  });
}

// Wherever the test refuses, the first call refuses with no other effect.
// HTTP is never current there (the port table gives it to 80 and 8080
// only, which have rows of their own); inside a tunnel the tunnel's name
// may be.
TEST(HttpFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<HttpInspector> rig{&HttpInspector::InitPlugin};
  FirstDataSweep sweep;
  sweep.bodies = {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n", "OPTIONS * HTTP/1.0\r\n\r\n",
                  "  \r\nGET / HTTP/1.1\r\n\r\n"};
  const std::vector<const char*> current = {"HTTPTNNL"};
  sweep.current_names = &current;
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

TEST_F(HttpTest, TheInstancePublishesAndWithdrawsItsInterfaces) {
  EXPECT_NE(HeaderRules(), nullptr);
  EXPECT_EQ(HeaderRules()->sync_event(), kHttpRulesEvent);
  EXPECT_NE(ports->RuleCount(), 0u);
  PluginEntries<HttpInspector>::DestroyInstance();
  EXPECT_EQ(HeaderRules(), nullptr);
  EXPECT_EQ(InterfaceBroker::Get<ICustomClassify>(kModuleHttp, kIfaceCustomClassify), nullptr);
  EXPECT_EQ(ports->RuleCount(), 0u);
  ASSERT_TRUE(PluginEntries<HttpInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<HttpInspector>::RegisterInterfaces());
  ASSERT_TRUE(PluginEntries<HttpInspector>::BindInstance());
  h = ThreadInstance<HttpInspector>();
}

TEST_F(HttpTest, HostileMessagesAcrossPieceBoundaries) {
  ASSERT_TRUE(Configuration::Update(HttpInspector::kMaxPersistKey, "0"));
  const std::string client =
      "GET http://a/b HTTP/1.1\r\nHost: [::1]:99999\r\nContent-Length: 3\r\n\r\nabcCONNECT [x HTTP/1.1\r\n\r\n";
  const std::string server = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"
                             "HTTP/1.1 200 OK\r\n\r\n";
  for (size_t cut = 1; cut < client.size(); cut += 3) {
    lyx::intrusive_ptr<Wire> w = Connect(kTransportTcp, 80);
    w->flags |= ConnFlags::Metadata;
    w->Send(0, client.substr(0, cut));
    w->Send(0, client.substr(cut));
    w->Send(1, server.substr(0, cut % server.size()));
    w->Send(1, server.substr(cut % server.size()));
  }
}

TEST_F(HttpTest, AutoRefererNamesThePagesFollowOnRequestsOfItsClientOnly) {
  ASSERT_TRUE(RegisterProtocol("PAGES"));
  const int32_t pages = GetProtocolId("PAGES");
  lyx::intrusive_ptr<AutoReferer> referer(new (kLocalPool) AutoReferer(SyncEventId{53}, 1, 30, pages));
  ASSERT_TRUE(HeaderRules()->AddRule("Host", "*.example.com", InspectorCallback(referer.get()), kPriorityDefault,
                                     SyncEventId::None, 0, kExpiryFixed));
  wire->Send(0, "GET / HTTP/1.1\r\nHost: www.example.com\r\n\r\n");
  EXPECT_EQ(Stack(*wire), (std::vector<int32_t>{http_id, pages}));
  EXPECT_EQ(referer->LearntCount(), 1u);
  EXPECT_EQ(HeaderRules()->RuleCount(), 2u);
  const std::string follow_on =
      "GET /a.js HTTP/1.1\r\nHost: cdn.example.net\r\nReferer: http://www.example.com/index.html\r\n\r\n";
  lyx::intrusive_ptr<Wire> same_client = Connect(kTransportTcp, 80);
  same_client->tuple.sport = 40001;
  same_client->Send(0, follow_on);
  EXPECT_EQ(Stack(*same_client), (std::vector<int32_t>{http_id, pages}));
  lyx::intrusive_ptr<Wire> other_client = Connect(kTransportTcp, 80);
  other_client->tuple.src = V4(10, 0, 0, 2);
  other_client->Send(0, follow_on);
  EXPECT_EQ(Stack(*other_client), (std::vector<int32_t>{http_id}));
  HeaderRules()->RemoveRule("Host", "*.example.com", InspectorCallback(referer.get()));
}

}  // namespace
}  // namespace zorv::testing
