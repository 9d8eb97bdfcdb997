// The akamai plug-in against stores of the test's own: the network's web
// and TLS rules and the Referer credit, the NetSession rules and UDP
// greeting, the STUN servers learnt from DNS answers and their replies,
// and the rules bind installs and teardown removes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "akamai_inspector.h"
#include "testkit/fake_web_parent.h"
#include "testkit/learning_rig.h"
#include "testkit/port_rule_rig.h"
#include "testkit/first_call_rig.h"

namespace zorv::testing {
namespace {

using Cases = std::vector<std::pair<const char*, const char*>>;

constexpr uint32_t kServer = 0xC0000201;  // 192.0.2.1, FlowTo's server
const std::string kGreeting("\x05\x03\xFF\xFF\x00\x00", 6);

std::string FollowUp(char flags_high, char flags_low) {
  return std::string("\x05\x00\x00\x11\x22\x33", 6) + flags_high + flags_low;
}

class AkamaiTest : public ::testing::Test {
 protected:
  AkamaiInspector* akamai() { return rig_.own(); }

  // The datagrams in turn on a fresh UDP flow to `port`, each {direction,
  // bytes}; the list after the last.
  std::string Udp(const std::vector<std::pair<uint8_t, std::string>>& datagrams, uint16_t port = 51000) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, port);
    for (const auto& [direction, bytes] : datagrams) w->Send(direction, bytes);
    return ProtocolNames(w->app_stack);
  }

  // A request with this Referer, delivered by an HTTP parent, to the
  // delivery domains' member; the list after.
  std::string Cdn(const std::string& referer) {
    FakeWebParent web;
    web.protocol_id = GetProtocolId("HTTP");
    EXPECT_TRUE(web.buffer.Append(referer.data(), referer.size()));
    web.headers.push_back({"Referer", web.Window(0, referer.size())});
    lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
    conn->app_stack.Push(GetProtocolId("HTTP"), true);
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    EXPECT_EQ(akamai()->PushCdn(&web, packet, tuple, conn), kDone);
    return ProtocolNames(conn->app_stack);
  }

  // STUN (the stun plug-in's name) and a site's, before the bind looks
  // them up.
  struct Names {
    Names() {
      static const bool names = RegisterProtocol("STUN") && RegisterProtocol("VIDSITE");
      EXPECT_TRUE(names);
    }
  } names_;
  LearningRig<AkamaiInspector> rig_;
};

TEST_F(AkamaiTest, BindInstallsEveryRuleAndTeardownRemovesThem) {
  EXPECT_EQ(rig_.ports->RuleCount(), 1u);
  EXPECT_EQ(rig_.http->RuleCount(), 26u);
  EXPECT_EQ(rig_.tls.Patterns(), (std::vector<std::string>{"akamai.net", "*.akamai.net", "akamaihd.net",
                                                           "*.akamaihd.net", "akamaized.net", "*.akamaized.net"}));
  for (const auto& rule : rig_.tls.rules) EXPECT_EQ(rule.priority, kPrioritySites);
  rig_.Destroy();
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  EXPECT_EQ(rig_.http->RuleCount(), 0u);
  EXPECT_TRUE(rig_.tls.rules.empty());
}

TEST_F(AkamaiTest, HostsHeadersAndServerNames) {
  const Cases hosts = {
      {"www.akamai.com", "HTTP AKAMAI"},
      {"akamai.com", "HTTP AKAMAI"},
      {"a1.g.akamaitech.net", "HTTP AKAMAI"},
      {"e1234.a.akamaiedge.net", "HTTP AKAMAI"},
      {"a248.e.akamai.net", "HTTP AKAMAI"},
      {"video-hls.akamaihd.net", "HTTP AKAMAI"},
      {"static.example.akamaized.net", "HTTP AKAMAI"},
      {"download.edgesuite.net", "HTTP AKAMAI"},
      {"live.akamaistream.net", "HTTP AKAMAI"},
      {"akamai.net.example.com", "HTTP"},
      {"notakamai.net", "HTTP"},
  };
  for (const auto& [host, names] : hosts) EXPECT_EQ(rig_.NamedByHost(host), names) << host;
  const std::vector<std::pair<std::pair<const char*, const char*>, const char*>> headers = {
      {{"User-Agent", "Akamai NetSession Interface 1.9.3"}, "HTTP AKAMAI AKAMAINS"},
      {{"User-Agent", "AkamaiDLM"}, "HTTP AKAMAI AKAMAINS"},
      {{"User-Agent", "AkamaiDLM/2"}, "HTTP"},
      {{"X-Akamai-Request-ID", "5e7f.1a2b"}, "HTTP AKAMAI AKAMAINS"},
      {{"X-Akamai-Request-ID", ""}, "HTTP AKAMAI AKAMAINS"},
      {{"X-NetSession-ClientVersion", "1.9.3.1"}, "HTTP AKAMAI AKAMAINS"},
      {{"Server", "Akamai NetSession Server"}, "HTTP AKAMAI AKAMAINS"},
      {{"Server", "AkamaiGHost"}, "HTTP AKAMAI"},  // every site's edge server: no client
      {{"Server", "AkamaiNetStorage"}, "HTTP"},
  };
  for (const auto& [header, names] : headers)
    EXPECT_EQ(rig_.NamedByHeader(header.first, header.second), names) << header.first << ": " << header.second;
  EXPECT_EQ(rig_.NamedByServerName("a248.e.akamai.net"), "SSL AKAMAI");
  EXPECT_EQ(rig_.NamedByServerName("akamaized.net"), "SSL AKAMAI");
  EXPECT_EQ(rig_.NamedByServerName("www.akamai.com"), "SSL");  // no TLS rule of its own
}

TEST_F(AkamaiTest, DeliveryRequestsAreCreditedToTheReferringSite) {
  lyx::intrusive_ptr<AppPusher> site(new (kLocalPool) AppPusher(GetProtocolId("VIDSITE")));
  ASSERT_TRUE(rig_.http->AddRule("Host", "www.video.example", InspectorCallback(site.get()), kPriorityDefault,
                                 SyncEventId::None, 0, kExpiryFixed));
  EXPECT_EQ(Cdn("http://www.video.example/watch?v=1"), "HTTP AKAMAI VIDSITE");
  EXPECT_EQ(Cdn("http://www.other.example/"), "HTTP AKAMAI");
  akamai()->DropPusher();
  EXPECT_EQ(Cdn("http://www.video.example/watch?v=1"), "HTTP AKAMAI");
}

TEST_F(AkamaiTest, NetSessionGreetingOnAnyUdpPort) {
  const std::vector<std::pair<const char*, std::pair<std::vector<std::pair<uint8_t, std::string>>, const char*>>>
      cases = {
          {"greeting answered alike", {{{0, kGreeting}, {1, kGreeting}}, "IP UDP AKAMAI AKAMAINS"}},
          {"greeting then follow-up", {{{0, kGreeting}, {0, FollowUp(3, 0)}}, "IP UDP AKAMAI AKAMAINS"}},
          {"follow-up flags of 4", {{{0, kGreeting}, {0, FollowUp(0, 4)}}, "IP UDP"}},
          {"follow-up flags high bit", {{{0, kGreeting}, {0, FollowUp(static_cast<char>(0x80), 0)}}, "IP UDP"}},
          {"follow-up of 9 bytes", {{{0, kGreeting}, {0, FollowUp(0, 0) + "x"}}, "IP UDP"}},
          {"follow-up other opening", {{{0, kGreeting}, {0, std::string("\x05\x01\x00\x00\x00\x00\x00\x00", 8)}}, "IP UDP"}},
          {"answer differs", {{{0, kGreeting}, {1, std::string("\x05\x03\xFF\xFF\x00\x01", 6)}}, "IP UDP"}},
          {"other 6 bytes", {{{0, std::string("\x05\x03\xFF\xFF\x00\x01", 6)}, {1, kGreeting}}, "IP UDP"}},
          {"greeting of 7 bytes", {{{0, kGreeting + "x"}, {1, kGreeting}}, "IP UDP"}},
          {"greeting cut short", {{{0, kGreeting.substr(0, 5)}, {1, kGreeting}}, "IP UDP"}},
          {"follow-up alone", {{{0, FollowUp(0, 0)}}, "IP UDP"}},
      };
  for (const auto& [what, c] : cases) EXPECT_EQ(Udp(c.first), c.second) << what;
}

TEST_F(AkamaiTest, StunServerAnswersTeachTcpAndUdpRulesForEachAddress) {
  InspectorCallback reply = InspectorCallback::Bind<&AkamaiInspector::CheckStunReply>(akamai());
  rig_.dns->AddRule(kDnsNameKey, "stun*", InspectorCallback::Bind<&AkamaiInspector::OnStunDnsAnswer>(akamai()),
                    kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
  rig_.Answer("stun1.example", {IpAddr(0, kServer), IpAddr(0, kServer + 1), IpAddr(0, kServer + 2)});
  EXPECT_EQ(rig_.ports->RuleCount(), 1u + 6u);
  for (uint32_t a : {kServer, kServer + 1, kServer + 2})
    for (uint8_t transport : {kTransportTcp, kTransportUdp}) {
      IpAddr first(0, a), last(0, a);
      uint16_t port = AkamaiInspector::kStunPort;
      EXPECT_TRUE(rig_.ports->RemoveRule(transport, reply, port, port, first, last)) << a;
    }
  // No address, or only addresses that name no single host: nothing.
  rig_.Answer("stun1.example", {});
  rig_.Answer("stun1.example", {IpAddr(), IpAddr(0, 0xE0000001), IpAddr(0, 0xFFFFFFFF)});
  EXPECT_EQ(rig_.ports->RuleCount(), 1u);
  // The handler reads whole, bounded address lists only.
  const IpAddr servers[2] = {IpAddr(0, kServer), IpAddr(0, kServer + 1)};
  akamai()->OnStunServerEvent(servers, sizeof servers - 1);
  akamai()->OnStunServerEvent(servers, 0);
  akamai()->OnStunServerEvent(nullptr, sizeof servers);
  std::vector<IpAddr> many(AkamaiInspector::kMaxStunServers + 1, IpAddr(0, kServer));
  akamai()->OnStunServerEvent(many.data(), static_cast<uint32_t>(many.size() * sizeof(IpAddr)));
  EXPECT_EQ(rig_.ports->RuleCount(), 1u);
  // An answer with more addresses than a client uses teaches the first
  // kMaxStunServers.
  std::vector<IpAddr> answer;
  for (uint32_t i = 0; i < 40; ++i) answer.push_back(IpAddr(0, kServer + 16 + i));
  rig_.Answer("stun2.example", answer);
  EXPECT_EQ(rig_.ports->RuleCount(), 1u + 2 * AkamaiInspector::kMaxStunServers);
}

TEST_F(AkamaiTest, LearntServersRepliesReadStunAkamaiNetSession) {
  const IpAddr server(0, kServer);
  akamai()->OnStunServerEvent(&server, sizeof server);
  const uint16_t port = AkamaiInspector::kStunPort;
  const Cases replies = {
      {"RSP/1.0 CLI_STUN 200 OK\r\n", "IP UDP STUN AKAMAI AKAMAINS"},
      {"RSP/2.0 STUN\r\nServer: x\r\n", "IP UDP STUN AKAMAI AKAMAINS"},
      {"RSP/2.0 STUN", "IP UDP"},
      {"HTTP/1.1 200 OK\r\n", "IP UDP"},
  };
  for (const auto& [reply, names] : replies) {
    // The client's request first: passed over while the reply is awaited.
    EXPECT_EQ(Udp({{0, "REQ/1.0 CLI_STUN\r\n"}, {1, reply}}, port), names) << reply;
  }
  // A client that never gets an answer is given up after a few requests.
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, port);
  uint32_t state = 0;
  for (int i = 0; i < 4; ++i) state = w->Send(0, "REQ/1.0 CLI_STUN\r\n");
  EXPECT_EQ(state & kMoreData, 0u);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP");
  // Over TCP the same.
  lyx::intrusive_ptr<Wire> t = FlowTo(kTransportTcp, port);
  t->Send(0, "REQ/1.0 CLI_STUN\r\n");
  t->Send(1, "RSP/1.0 CLI_STUN 200 OK\r\n");
  EXPECT_EQ(ProtocolNames(t->app_stack), "IP TCP STUN AKAMAI AKAMAINS");
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// A first datagram the NetSession rule's test refuses is refused by the
// first call; the bodies are the greeting and the follow-up.
TEST(AkamaiFirstData, RefusedFirstDataIsNoMatch) {
  FirstCallRig<AkamaiInspector> rig{&AkamaiInspector::InitPlugin};
  EXPECT_GT(rig.SweepRefusals({.bodies = {std::string("\x05\x03\xFF\xFF\x00\x00", 6),
                                          std::string("\x05\x00\x00\x01\x02\x03\x00\x01", 8)}}),
            0u);
}

}  // namespace
}  // namespace zorv::testing
