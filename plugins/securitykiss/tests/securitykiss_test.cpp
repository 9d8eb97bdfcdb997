// The web, TLS and status-page roads of the securitykiss plug-in, and the
// servers it teaches openvpn's hosted store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "openvpn_inspector.h"
#include "securitykiss_inspector.h"
#include "stack_names.h"
#include "testkit/classifier_rig.h"
#include "testkit/event_delivery.h"
#include "testkit/http_rig.h"
#include "zorv/flow_buffer.h"
#include "zorv/host_services.h"
#include "zorv/inspector_chain.h"

namespace zorv::securitykiss {
namespace {

using testing::ProtocolNames;
using testing::Wire;

std::string StatusPage(const std::string& config, const std::string& preamble = "") {
  return preamble + "<!-- SecurityKISS OK -->\n<html><body>Connected.\n<!-- client -->\n" + config +
         "<!-- resolv-retry infinite -->\n</body></html>\n";
}

const std::string kTwoServers =
    "<!-- remote 198.51.100.20 1194 UDP -->\n"
    "<!-- remote 2001:db8::7 443 TCP -->\n";

std::string Response(const std::string& body, const std::string& type = "text/html; charset=utf-8",
                     const std::string& server = "nginx") {
  return "HTTP/1.1 200 OK\r\nServer: " + server + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string kRequest = "GET /status HTTP/1.1\r\nHost: www.securitykiss.com\r\n\r\n";

class SecuritykissTest : public ::testing::Test {
 protected:
  SecuritykissTest() {
    static const bool openvpn_ready = openvpn::OpenvpnInspector::InitPlugin();
    EXPECT_TRUE(openvpn_ready);
    EXPECT_TRUE(PluginEntries<openvpn::OpenvpnInspector>::CreateInstance());
    EXPECT_TRUE(PluginEntries<openvpn::OpenvpnInspector>::RegisterInterfaces());
    EXPECT_TRUE(PluginEntries<openvpn::OpenvpnInspector>::BindInstance());
  }
  ~SecuritykissTest() override { PluginEntries<openvpn::OpenvpnInspector>::DestroyInstance(); }

  static IpPortRuleStore* Openvpn() {
    return InterfaceBroker::Get<IpPortRuleStore>(kModuleOpenvpn, kIfaceIpPortRules);
  }
  // Whether a new connection of `proto` to the server reaches a rule of
  // openvpn's store.
  static bool Learnt(uint8_t proto, IpAddr server, uint16_t port) {
    InspectorChain chain;
    IpAddr client(0, 0x0A000001);
    Openvpn()->SetupInspection(client, server, 40000, port, proto, chain);
    return !chain.empty();
  }
  // The request to the site, then the response in the pieces given.
  std::string Exchange(const std::vector<std::string>& response) {
    lyx::intrusive_ptr<Wire> wire = rig.Connect();
    wire->Send(0, kRequest);
    for (const std::string& piece : response) wire->Send(1, piece);
    DeliverPendingEvents();
    return ProtocolNames(wire->app_stack);
  }

  testing::EventDelivery delivery;
  testing::HttpRig<SecuritykissInspector> rig{&SecuritykissInspector::InitPlugin};
};

TEST_F(SecuritykissTest, TheStatusPageTeachesItsServers) {
  EXPECT_EQ(Exchange({Response(StatusPage(kTwoServers))}), "TCP HTTP SECKISS");
  EXPECT_EQ(Openvpn()->RuleCount(), 2u);
  EXPECT_TRUE(Learnt(kTransportUdp, IpAddr(0, 0xC6336414), 1194));
  EXPECT_TRUE(Learnt(kTransportTcp, IpAddr(0x20010DB800000000ull, 7), 443));
  EXPECT_FALSE(Learnt(kTransportTcp, IpAddr(0, 0xC6336414), 1194));  // that server speaks UDP
}

TEST_F(SecuritykissTest, AConfigurationThatComesLaterIsAwaited) {
  const std::string whole = Response(StatusPage(kTwoServers));
  const size_t cut = whole.find("<!-- remote");
  EXPECT_EQ(Exchange({whole.substr(0, cut), whole.substr(cut)}), "TCP HTTP SECKISS");
  EXPECT_EQ(Openvpn()->RuleCount(), 2u);
}

TEST_F(SecuritykissTest, PagesThatAreNotStatusPagesAreNamedButTeachNothing) {
  struct Case {
    const char* what;
    std::string response;
  };
  const Case cases[] = {
      {"seven bytes before the mark", Response(StatusPage(kTwoServers, "1234567"))},
      {"a type shorter than text/html", Response(StatusPage(kTwoServers), "text/htm")},
      {"not HTML", Response(StatusPage(kTwoServers), "text/plain")},
      {"no client part", Response("<!-- SecurityKISS OK -->\n" + kTwoServers + "<!-- resolv-retry infinite -->\n" +
                                  std::string(40, ' '))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Exchange({c.response}), "TCP HTTP SECKISS") << c.what;
    EXPECT_EQ(Openvpn()->RuleCount(), 0u) << c.what;
  }
  // Six bytes before the mark are allowed.
  Exchange({Response(StatusPage(kTwoServers, "123456"))});
  EXPECT_EQ(Openvpn()->RuleCount(), 2u);
}

TEST_F(SecuritykissTest, TheServersOwnHeaderNamesAResponse) {
  lyx::intrusive_ptr<Wire> wire = rig.Connect();
  wire->Send(0, "GET /status HTTP/1.1\r\nHost: 203.0.113.9\r\n\r\n");
  wire->Send(1, Response(StatusPage(kTwoServers), "text/html", "securitykiss"));
  DeliverPendingEvents();
  EXPECT_EQ(ProtocolNames(wire->app_stack), "TCP HTTP SECKISS");
  EXPECT_EQ(Openvpn()->RuleCount(), 2u);
}

TEST(SecuritykissLines, EachRemoteLineIsReadWithinItsComment) {
  struct Case {
    const char* what;
    std::string config;
    uint32_t posted;
  };
  const Case cases[] = {
      {"two servers", kTwoServers, 2},
      {"no transport word: TCP", "<!-- remote 198.51.100.1 443 x -->", 1},
      {"port directly before the comment's end", "<!-- remote 198.51.100.1 443-->", 0},
      {"a host name", "<!-- remote vpn.example.net 1194 UDP -->", 0},
      {"port 0", "<!-- remote 198.51.100.1 0 UDP -->", 0},
      {"port beyond 16 bits", "<!-- remote 198.51.100.1 70000 UDP -->", 0},
      {"the unspecified address", "<!-- remote 0.0.0.0 1194 UDP -->", 0},
      {"a multicast group", "<!-- remote 239.1.2.3 1194 UDP -->", 0},
      {"the broadcast", "<!-- remote 255.255.255.255 1194 UDP -->", 0},
      {"an address with a pattern character", "<!-- remote 198.51.100.* 1194 UDP -->", 0},
      {"a line cut short", "<!-- remote 198.51.100.1", 0},
      {"a host too long to be an address", "<!-- remote " + std::string(60, '1') + " 1194 UDP -->", 0},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.config.data(), c.config.size()));
    EXPECT_EQ(PostServerLines(b, b.Begin(), b.End()), c.posted) << c.what;
  }
}

TEST(SecuritykissCertificate, TheServersCertificateIsKnownByItsTexts) {
  testing::ClassifierRig<SecuritykissInspector> rig;
  std::string flight(205, 'x');
  flight.replace(138, 6, "Dublin");
  flight.replace(177, 13, "100511204753Z");
  flight.replace(192, 13, "200508204753Z");
  const auto named = [&](const std::string& bytes) {
    lyx::intrusive_ptr<Wire> wire = testing::HttpRig<SecuritykissInspector>::Connect();
    wire->direction = 1;
    PktInfo p(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()), 0, nullptr);
    wire->DirectionBuffer().Append(bytes.data(), bytes.size());
    lyx::intrusive_ptr<Conn> conn(wire.get());
    Tuple t = wire->tuple;
    return ThreadInstance<SecuritykissInspector>()->CheckCertificate(nullptr, p, t, conn) == kDone;
  };
  EXPECT_TRUE(named(flight));
  EXPECT_FALSE(named(flight.substr(0, 204)));
  std::string other = flight;
  other.replace(138, 6, "London");
  EXPECT_FALSE(named(other));
}

}  // namespace
}  // namespace zorv::securitykiss
