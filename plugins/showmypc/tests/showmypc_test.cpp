// The showmypc plug-in: its names, the clients it learns from a settings
// download, a TLS name or a relay server's DNS name, the SSH tunnel of a
// learnt client, and the relay exchange on UDP 443 with its learnt peers.
#include <gtest/gtest.h>

#include <string>

#include "showmypc_inspector.h"
#include "testkit/fake_web_parent.h"
#include "testkit/learning_rig.h"
#include "testkit/recogniser_test_support.h"
#include "testkit/mutation_support.h"
#include "zorv/flow_buffer.h"

namespace zorv::testing {
namespace {

using showmypc::IsLowerHex;
using showmypc::ShowmypcInspector;

constexpr uint32_t kClient = 0x0A000001;  // FlowTo's client, 10.0.0.1
const std::string kToken = "0123456789abcdef0123456789abcdef";
const std::string kKey = kToken + kToken;

// A web parent answering one request URI.
struct UriParent : FakeWebParent {
  explicit UriParent(const std::string& uri) {
    buffer.Append(uri.data(), uri.size());
    window = Window(0, uri.size());
  }
  bool GetUri(FlowString& out) override {
    out = window;
    return true;
  }
  FlowString window;
};

// A relay request of `size` bytes with the two tokens.
std::string Request(size_t size, const std::string& first = kToken, const std::string& second = kToken) {
  std::string r = first + "x\r\n" + second + "y\r\n";
  r.resize(size, 'r');
  return r;
}

// A relay answer naming `address` and `port` (text), its size set by them.
std::string Answer(const std::string& address, const std::string& port, const std::string& key = kKey) {
  return std::string(2, '\0') + address + "\r\n" + port + "\r\n" + key + std::string(890, 'k');
}

class ShowmypcTest : public ::testing::Test {
 protected:
  // The HTTP Host rules run on a request from the client with this URI.
  std::string HostRequest(const std::string& host, const std::string& uri) {
    UriParent parent(uri);
    InspectorChain chain;
    rig.http->SetupRule("Host", host.data(), host.size(), chain);
    lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
    conn->app_stack.Push(GetProtocolId("HTTP"), true);
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    tuple.src = IpAddr(0, kClient);
    tuple.dst = IpAddr(0, 0xC6336401);
    tuple.proto = kTransportTcp;
    ParentDpi::Handoff(&parent, chain, packet, tuple, conn);
    DeliverPendingEvents();
    return ProtocolNames(conn->app_stack);
  }
  // The names of a TCP connection of the client to `port` opening with `first`.
  std::string Tunnel(uint16_t port, const std::string& first = "SSH-2.0-OpenSSH_8.9\r\n") {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, port);
    w->Send(0, first);
    return ProtocolNames(w->app_stack);
  }
  LearningRig<ShowmypcInspector> rig;
};

TEST_F(ShowmypcTest, LowerCaseHexadecimalDigits) {
  FlowBuffer b;
  const std::string text = "09afAF";
  ASSERT_TRUE(b.Append(text.data(), text.size()));
  EXPECT_TRUE(IsLowerHex(b, 0, 4));
  EXPECT_FALSE(IsLowerHex(b, 0, 5));
  EXPECT_FALSE(IsLowerHex(b, 3, 4));  // past the buffered bytes
  EXPECT_TRUE(IsLowerHex(b, 6, 0));
}

TEST_F(ShowmypcTest, TheServiceNames) {
  rig.ExpectHeaders({
      {"Host", "showmypc.com", "HTTP SHOWMYPC"},
      {"Host", "www.showmypc.com", "HTTP SHOWMYPC"},
      {"Host", "showmypc.com.example", "HTTP"},
      {"Referer", "http://showmypc.com/download.htm", "HTTP SHOWMYPC"},
      {"Referer", "http://example.com/showmypc.com/", "HTTP"},
  });
  EXPECT_EQ(Tunnel(443), "IP TCP");  // nobody learnt
}

TEST_F(ShowmypcTest, TheSettingsDownloadTeachesTheClient) {
  EXPECT_EQ(HostRequest("showmypc.com", "/mac/settings.class?v=2"), "HTTP SHOWMYPC");
  EXPECT_EQ(Tunnel(443), "IP TCP");
  EXPECT_EQ(HostRequest("showmypc.com", "/mac/settings.class"), "HTTP SHOWMYPC");
  EXPECT_EQ(Tunnel(443), "IP TCP SHOWMYPC");
  EXPECT_EQ(Tunnel(22), "IP TCP");
  EXPECT_EQ(Tunnel(443, "SSH-1.99-old\r\n"), "IP TCP");
}

TEST_F(ShowmypcTest, ARelayServersNameTeachesTheClient) {
  EXPECT_EQ(rig.Answer("www.showmypc.com", {}), 1u);
  EXPECT_EQ(Tunnel(443), "IP TCP");
  EXPECT_EQ(rig.Answer("svr12.showmypc.com", {}), 1u);
  EXPECT_EQ(Tunnel(443), "IP TCP SHOWMYPC");
}

TEST_F(ShowmypcTest, TheTlsNameTeachesTheClient) {
  EXPECT_EQ(rig.NamedByServerName("www.showmypc.com"), "SSL SHOWMYPC");
}

TEST_F(ShowmypcTest, RelayRequests) {
  ExpectFirstPieces(kTransportUdp, 443,
                    {
                        {"134 bytes", Request(134), kMoreData, "IP UDP"},
                        {"166 bytes", Request(166), kMoreData, "IP UDP"},
                        {"150 bytes", Request(150), kNoMatch, "IP UDP"},
                        {"tokens differ", Request(134, kToken, "f" + kToken.substr(1)), kNoMatch, "IP UDP"},
                        {"upper-case token", Request(134, "A" + kToken.substr(1), "A" + kToken.substr(1)), kNoMatch,
                         "IP UDP"},
                    });
}

TEST_F(ShowmypcTest, TheRelayAnswerTeachesBothEndpoints) {
  lyx::intrusive_ptr<Wire> relay = FlowTo(kTransportUdp, 443);
  EXPECT_EQ(relay->Send(0, Request(134)), kMoreData);
  EXPECT_EQ(relay->Send(1, Answer("198.51.100.20", "5500")), kDone);
  EXPECT_EQ(ProtocolNames(relay->app_stack), "IP UDP SHOWMYPC");
  DeliverPendingEvents();
  lyx::intrusive_ptr<Wire> peer = FlowTo(kTransportUdp, 5500, 41000);
  peer->tuple.src = IpAddr(0, 0x0A000063);
  peer->tuple.dst = IpAddr(0, 0xC6336414);
  peer->Send(0, "hello");
  EXPECT_EQ(ProtocolNames(peer->app_stack), "IP UDP SHOWMYPC");
}

TEST_F(ShowmypcTest, RelayAnswersThatDoNotParse) {
  struct Case {
    const char* what;
    std::string answer;
  } cases[] = {
      {"port 0", Answer("198.51.100.20", "0")},
      {"port 65536", Answer("198.51.100.20", "65536")},
      {"981 bytes", Answer("198.51.100.20", "00005500")},
      {"address with a pattern", Answer("198.51.100.*", "5500")},
      {"upper-case key", Answer("198.51.100.20", "5500", "A" + kKey.substr(1))},
      {"no zero word", "\x01" + Answer("198.51.100.20", "5500").substr(1)},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> relay = FlowTo(kTransportUdp, 443);
    relay->Send(0, Request(134));
    relay->Send(1, c.answer);
    EXPECT_EQ(ProtocolNames(relay->app_stack), "IP UDP") << c.what;
  }
  lyx::intrusive_ptr<Wire> v6 = FlowTo(kTransportUdp, 443);
  v6->Send(0, Request(134));
  EXPECT_EQ(v6->Send(1, Answer("2001:db8::7", "5500")), kDone);
  lyx::intrusive_ptr<Wire> longest = FlowTo(kTransportUdp, 443);
  longest->Send(0, Request(134));
  EXPECT_EQ(longest->Send(1, Answer("198.51.100.20", "0005500")), kDone);  // 980 bytes
}

TEST_F(ShowmypcTest, TheRequestsAreWatchedForFivePackets) {
  lyx::intrusive_ptr<Wire> relay = FlowTo(kTransportUdp, 443);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(relay->Send(0, Request(134)), kMoreData) << i;
  EXPECT_EQ(relay->Send(0, Request(134)), kDone);  // refused: the chain is empty
  EXPECT_EQ(ProtocolNames(relay->app_stack), "IP UDP");
}

TEST_F(ShowmypcTest, MutatedRelayExchangesAreReadSafely) {
  EXPECT_GT(FeedMutatedSessions(kTransportUdp, 443, {{{0, Request(134)}, {1, Answer("198.51.100.20", "5500")}},
                                                     {{0, Request(166)}, {1, Answer("2001:db8::7", "65535")}}}),
            0u);
}

}  // namespace
}  // namespace zorv::testing
