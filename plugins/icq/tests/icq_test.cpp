// The icq plug-in bound with the real http plug-in: the sign-on check, the
// web rules, the login reply's server and the "AIM/" web server learnt
// through their events, the checks on what is learnt, and the teardown.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "testkit/event_delivery.h"
#include "testkit/http_rig.h"
#include "zorv/host_services.h"
#include "icq_inspector.h"
#include "test_workers.h"
#include "framework/address_text.h"
#include "zorv/flow_buffer.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

const std::string kHello = Bytes({'*', 1, 0x12, 0x34, 0, 4, 0, 0, 0, 1});
const std::string kClientLogin = Bytes({'*', 1, 0x56, 0x78, 0, 30}) + "\0\0\0\1" + "ICQ Client Key" + "0123456789ab";

class IcqTest : public ::testing::Test {
 protected:
  // The names after the server's and then the client's pieces.
  std::string Session(std::initializer_list<std::string> server, const std::string& client) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    for (const std::string& piece : server) w->Send(1, piece);
    w->Send(0, client);
    return ProtocolNames(w->app_stack);
  }
  std::string Exchange(const std::string& request, const std::string& reply) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    w->Send(0, request);
    if (!reply.empty()) w->Send(1, reply);
    DeliverPendingEvents();
    return ProtocolNames(w->app_stack);
  }
  // Takes the learnt TCP rule for the endpoint out of the store.
  bool TakeLearnt(const IpAddr& address, uint16_t port) {
    IpAddr first = address, last = address;
    InspectorCallback cb = InspectorCallback::Bind<&IcqInspector::PushIcq>(rig.own());
    uint8_t tcp = 6;
    return rig.ports->RemoveRule(tcp, cb, port, port, first, last);
  }
  bool TakeHostRule(const char* value) {
    return rig.HeaderRules()->RemoveRule("Host", value, InspectorCallback::Bind<&IcqInspector::PushIcq>(rig.own()));
  }
  static std::string LoginReply(const std::string& host, const std::string& port) {
    const std::string body = "<?xml version=\"1.0\"?><response><statusCode>200</statusCode><data><host>" + host +
                             "</host><port>" + port + "</port><cookie>AAAA</cookie></data></response>";
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  }

  EventDelivery delivery;
  HttpRig<IcqInspector> rig{&IcqInspector::InitPlugin};
};

TEST_F(IcqTest, TheSignOnFrameAndTheClientKeyNameIcq) {
  struct Case {
    const char* what;
    std::initializer_list<std::string> server;
    std::string client;
    const char* names;
  };
  const Case cases[] = {
      {"sign-on then client key", {kHello}, kClientLogin, "TCP ICQ"},
      {"channel 2", {Bytes({'*', 2, 0, 1, 0, 4, 0, 0, 0, 1})}, kClientLogin, "TCP"},
      {"length 3", {Bytes({'*', 1, 0, 1, 0, 3, 0, 0, 0, 1})}, kClientLogin, "TCP"},
      {"version 2", {Bytes({'*', 1, 0, 1, 0, 4, 0, 0, 0, 2})}, kClientLogin, "TCP"},
      {"sign-on cut in two", {kHello.substr(0, 6), kHello.substr(6)}, kClientLogin, "TCP ICQ"},
      {"two server packets", {kHello, Bytes({'*', 2, 0, 2, 0, 0})}, kClientLogin, "TCP ICQ"},
      {"three server packets", {kHello, Bytes({'*', 2, 0, 2, 0, 0}), Bytes({'*', 2, 0, 3, 0, 0})}, kClientLogin,
       "TCP"},
      {"no client key", {kHello}, Bytes({'*', 1, 0x56, 0x78, 0, 4, 0, 0, 0, 1}), "TCP"},
      {"client first", {}, kClientLogin, "TCP ICQ"},
  };
  for (const Case& c : cases) EXPECT_EQ(Session(c.server, c.client), c.names) << c.what;
}

TEST_F(IcqTest, AShortFirstServerPacketWaitsWithItsBytesKept) {
  lyx::intrusive_ptr<Wire> w = rig.Connect();
  w->Send(1, kHello.substr(0, 7));
  EXPECT_EQ(w->buffers[1].End() - w->buffers[1].Begin(), 7u);
  EXPECT_EQ(ProtocolNames(w->app_stack), "TCP");
  w->Send(1, kHello.substr(7));
  w->Send(0, kClientLogin);
  EXPECT_EQ(ProtocolNames(w->app_stack), "TCP ICQ");
}

TEST_F(IcqTest, WebRulesNameIcq) {
  struct Case {
    const char* headers;
    const char* names;
  };
  const Case cases[] = {
      {"Host: www.icq.com\r\n", "TCP HTTP ICQ"},
      {"Host: c.icq.net\r\n", "TCP HTTP ICQ"},
      {"Host: web.icq.im\r\n", "TCP HTTP ICQ"},
      {"Host: api.icq.net:443\r\n", "TCP HTTP ICQ"},
      {"Host: cdn.example.org\r\nReferer: http://www.icq.com/webicq/index.html\r\n", "TCP HTTP ICQ"},
      {"Host: icq.com.example.org\r\n", "TCP HTTP"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Exchange(std::string("GET / HTTP/1.1\r\n") + c.headers + "\r\n", ""), c.names) << c.headers;
}

TEST_F(IcqTest, TheLoginReplyTeachesItsServer) {
  const std::string request = "GET /aim/startOSCARSession?f=xml HTTP/1.1\r\nHost: api.oscar.aol.com\r\n\r\n";
  struct Case {
    std::string host;
    std::string port;
    IpAddr address;
    uint16_t learnt_port;  // 0: nothing learnt
  };
  IpAddr v6;
  ASSERT_TRUE(ParseIpv6Address(v6, "2001:db8::7"));
  const Case cases[] = {
      {"192.0.2.7", "5190", IpAddr(0, 0xC0000207), 5190},
      {"2001:db8::7", "443", v6, 443},
      {"192.0.2.7", "0", IpAddr(0, 0xC0000207), 0},
      {"192.0.2.7", "65536", IpAddr(0, 0xC0000207), 0},
      {"192.0.2.7", "x", IpAddr(0, 0xC0000207), 0},
      {"0.0.0.0", "5190", IpAddr(), 0},
      {"::", "5190", IpAddr(), 0},
      {"a.b.c.d", "5190", IpAddr(), 0},
      {"*", "5190", IpAddr(), 0},
  };
  for (const Case& c : cases) {
    const uint64_t before = rig.ports->RuleCount();
    EXPECT_EQ(Exchange(request, LoginReply(c.host, c.port)), "TCP HTTP ICQ") << c.host << " " << c.port;
    if (c.learnt_port) {
      EXPECT_TRUE(TakeLearnt(c.address, c.learnt_port)) << c.host;
    } else {
      EXPECT_EQ(rig.ports->RuleCount(), before) << c.host << " " << c.port;
    }
  }
}

TEST_F(IcqTest, ALearntLoginServerNamesItsNextConnectionOnce) {
  rig.own()->OnLoginServer(nullptr, 0);
  Endpoint server;
  server.address = IpAddr(0, 0xC0000201);  // the rig's server address
  server.port = 80;
  rig.own()->OnLoginServer(&server, sizeof server - 1);  // short: nothing
  const uint64_t before = rig.ports->RuleCount();
  rig.own()->OnLoginServer(&server, sizeof server);
  EXPECT_EQ(rig.ports->RuleCount(), before + 1);
  lyx::intrusive_ptr<Wire> w = rig.Connect();
  w->Send(0, Bytes({1, 2, 3}));
  EXPECT_EQ(ProtocolNames(w->app_stack), "TCP ICQ");
  EXPECT_EQ(rig.ports->RuleCount(), before);  // used once, gone
}

TEST_F(IcqTest, AnAimWebServerBecomesAHostRule) {
  lyx::intrusive_ptr<Wire> w = rig.Connect();
  w->Send(0, "GET / HTTP/1.1\r\nHost: example.org\r\n\r\n");
  w->Send(1, "HTTP/1.1 200 OK\r\nServer: AIM/1.0\r\nContent-Length: 0\r\n\r\n");
  DeliverPendingEvents();
  EXPECT_EQ(ProtocolNames(w->app_stack), "TCP HTTP ICQ");
  // The responder is the rig's server, 192.0.2.1.
  EXPECT_EQ(Exchange("GET / HTTP/1.1\r\nHost: 192.0.2.1\r\n\r\n", ""), "TCP HTTP ICQ");
  EXPECT_TRUE(TakeHostRule("192.0.2.1"));

  const IpAddr addresses[] = {IpAddr(0, 0x0A010203), IpAddr(0x20010db800000000ull, 0x1234), IpAddr()};
  rig.own()->OnWebServer(addresses, sizeof addresses - 1);  // two whole addresses
  EXPECT_TRUE(TakeHostRule("10.1.2.3"));
  EXPECT_TRUE(TakeHostRule("2001:0db8:0000:0000:0000:0000:0000:1234"));
  const uint64_t before = rig.HeaderRules()->RuleCount();
  rig.own()->OnWebServer(addresses + 2, sizeof(IpAddr));  // the unspecified address
  rig.own()->OnWebServer(addresses, 15);
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), before);
}

TEST_F(IcqTest, AddressTextsOfHostRules) {
  char text[40];
  FormatServerAddress(IpAddr(0, 0x0A010203), text);
  EXPECT_STREQ(text, "10.1.2.3");
  FormatServerAddress(IpAddr(0, 0xFFFFFFFFull), text);
  EXPECT_STREQ(text, "255.255.255.255");
  FormatServerAddress(IpAddr(0xfe80000000000000ull, 0xFFFF0A010203ull), text);
  EXPECT_STREQ(text, "fe80:0000:0000:0000:0000:ffff:0a01:0203");
}

TEST_F(IcqTest, TheTeardownRemovesEveryRule) {
  const uint64_t ports = rig.ports->RuleCount();
  const uint64_t headers = rig.HeaderRules()->RuleCount();
  rig.own()->ExitThread();
  EXPECT_EQ(rig.ports->RuleCount(), ports - 2);
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), headers - 7);
}

// The login reply is read on one worker; the connection to the server it
// names, on the other worker, is ICQ from its first packet.
TEST(IcqWorkers, TheLoginServerIsNamedOnTheOtherWorker) {
  TestWorkers pool(2);
  static const bool ready = http::HttpInspector::InitPlugin() && IcqInspector::InitPlugin() && RegisterProtocol("TCP");
  ASSERT_TRUE(ready);
  std::atomic<int> failures{0};
  lyx::intrusive_ptr<IpPortRuleStore> stores[2];
  pool.RunOnAll([&](unsigned i) {
    stores[i] = new (kLocalPool) IpPortRuleStore(SyncEventId::None);
    if (!InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, stores[i].get()) ||
        !PluginEntries<http::HttpInspector>::CreateInstance() || !PluginEntries<IcqInspector>::CreateInstance() ||
        !PluginEntries<http::HttpInspector>::RegisterInterfaces() ||
        !PluginEntries<http::HttpInspector>::BindInstance() || !PluginEntries<IcqInspector>::BindInstance())
      ++failures;
  });
  ASSERT_EQ(failures, 0);
  pool.RunOnAll([&](unsigned i) {
    if (i != 0) return;
    lyx::intrusive_ptr<Wire> w = HttpRig<IcqInspector>::Connect();
    w->Send(0, "GET /aim/startOSCARSession HTTP/1.1\r\nHost: api.oscar.aol.com\r\n\r\n");
    const std::string body = "<data><host>192.0.2.7</host><port>5190</port></data>";
    w->Send(1, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  });
  for (int round = 0; round < 3; ++round) pool.RunOnAll([](unsigned) {});
  std::atomic<bool> named{false};
  pool.RunOnAll([&](unsigned i) {
    if (i != 1) return;
    lyx::intrusive_ptr<Wire> w = HttpRig<IcqInspector>::Connect();
    w->tuple.dst = IpAddr(0, 0xC0000207);
    w->tuple.dport = 5190;
    w->Send(0, Bytes({'*', 1, 0, 1, 0, 4, 0, 0, 0, 1}));
    named = w->app_stack.Contains(GetProtocolId("ICQ"));
  });
  EXPECT_TRUE(named);
  pool.RunOnAll([&](unsigned i) {
    PluginEntries<http::HttpInspector>::DestroyInstance();
    PluginEntries<IcqInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, stores[i].get());
    stores[i].reset();
  });
  pool.Stop();
}

}  // namespace
}  // namespace zorv::testing
