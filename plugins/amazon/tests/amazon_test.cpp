// The amazon plug-in against stores of the test's own: what its HTTP, TLS
// and DNS rules name, the web services' Referer credit with and without
// the pusher, the streaming servers learnt from DNS answers, and the rules
// bind installs and teardown removes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "amazon_inspector.h"
#include "framework/rtmp/learnt_host_pair.h"
#include "testkit/fake_web_parent.h"
#include "testkit/learning_rig.h"
#include "zorv/app_pusher.h"

namespace zorv::testing {
namespace {

using amazon::AmazonInspector;
using Cases = std::vector<std::pair<const char*, const char*>>;

constexpr uint32_t kClient = 0x0A000001;  // 10.0.0.1
constexpr uint32_t kServer = 0xC0000201;  // 192.0.2.1
constexpr uint32_t kOther = 0xC6336401;   // 198.51.100.1
constexpr const char* kStreamingHost = "avodmp4s3ww-a.akamaihd.net";

class AmazonTest : public ::testing::Test {
 protected:
  AmazonTest() {
    static const bool site = RegisterProtocol("SHOPSITE");
    EXPECT_TRUE(site);
  }
  AmazonInspector* amazon() { return rig_.own(); }

  // A request delivered by a web parent answering "HTTP" with this
  // Referer (none when empty) to the web-services member; the list after.
  std::string WebServices(const std::string& referer) {
    FakeWebParent web;
    web.protocol_id = GetProtocolId("HTTP");
    EXPECT_TRUE(web.buffer.Append(referer.data(), referer.size()));
    if (!referer.empty()) web.headers.push_back({"Referer", web.Window(0, referer.size())});
    lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
    conn->app_stack.Push(GetProtocolId("HTTP"), true);
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    EXPECT_EQ(amazon()->PushWebServices(&web, packet, tuple, conn), kDone);
    return ProtocolNames(conn->app_stack);
  }

  LearningRig<AmazonInspector> rig_;
};

TEST_F(AmazonTest, BindInstallsEveryRuleAndTeardownRemovesExactlyThose) {
  EXPECT_EQ(rig_.http->RuleCount(), 32u);
  EXPECT_EQ(rig_.tls.rules.size(), 13u);
  EXPECT_EQ(rig_.dns->RuleCount(), 1u);
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  // A rule of somebody else's stays.
  lyx::intrusive_ptr<AppPusher> other(new (kLocalPool) AppPusher(GetProtocolId("SHOPSITE")));
  ASSERT_TRUE(rig_.http->AddRule("Host", "*.amazon.com", InspectorCallback(other.get()), kPriorityDefault,
                                 SyncEventId::None, 0, kExpiryFixed));
  rig_.Destroy();
  EXPECT_EQ(rig_.http->RuleCount(), 1u);
  EXPECT_TRUE(rig_.tls.rules.empty());
  EXPECT_EQ(rig_.tls.removals, 13);
  EXPECT_EQ(rig_.dns->RuleCount(), 0u);
}

TEST_F(AmazonTest, HostsNameTheStoreTheWebServicesAndTheVideoService) {
  const Cases cases = {
      {"www.amazon.com", "HTTP AMAZON"},
      {"amazon.com", "HTTP AMAZON"},
      {"www.amazon.co.uk", "HTTP AMAZON"},
      {"amazon.de", "HTTP AMAZON"},
      {"www.amazon.co.jp", "HTTP AMAZON"},
      {"smile.amazon.ca", "HTTP AMAZON"},
      {"www.amazon.cn", "HTTP AMAZON"},
      {"www.amazon.it", "HTTP AMAZON"},
      {"www.amazon.es", "HTTP AMAZON"},
      {"www.amazon.fr", "HTTP AMAZON"},
      {"ecx.images-amazon.com", "HTTP AMAZON"},
      {"images-na.ssl-images-amazon.com", "HTTP AMAZON"},
      {"images-amazon.com", "HTTP"},  // sub-domains only
      {"s3.amazonaws.com", "HTTP AMAZONWS"},
      {"amazonaws.com", "HTTP AMAZONWS"},
      {"d1x2y3.cloudfront.net", "HTTP AMAZONWS"},
      {"avodmp4s3ww-a.akamaihd.net", "HTTP AMAZONIV"},
      {"www.primevideo.com", "HTTP AMAZONIV"},
      {"s3-iad-2.cf.dash.row.aiv-cdn.net", "HTTP AMAZONIV"},
      {"amazon.com.example.net", "HTTP"},
      {"notamazon.com", "HTTP"},
      {"www.amazon.nl", "HTTP"},
  };
  for (const auto& [host, names] : cases) EXPECT_EQ(rig_.NamedByHost(host), names) << host;
  // On top already: not pushed again.
  EXPECT_EQ(rig_.NamedByHost("www.amazon.com", "AMAZON"), "AMAZON");
}

TEST_F(AmazonTest, VideoPagesAndTheDownloadClient) {
  const Cases referers = {
      {"http://www.amazon.com/Instant-Video/b?node=2858778011", "HTTP AMAZONIV"},
      {"http://www.amazon.com/Prime-Instant-Video/", "HTTP AMAZONIV"},
      {"http://www.amazon.com/Shop-Instant-Video/b/ref=sa", "HTTP AMAZONIV"},
      {"http://www.amazon.com/Prime-Movies/b?ie=UTF8", "HTTP AMAZONIV"},
      {"http://www.amazon.com/Instant-Video", "HTTP"},  // no slash after the page
      {"https://www.amazon.com/Instant-Video/", "HTTP"},
      {"http://www.amazon.co.uk/Instant-Video/", "HTTP"},
      {"http://www.amazon.com/books/", "HTTP"},
  };
  for (const auto& [referer, names] : referers)
    EXPECT_EQ(rig_.NamedByHeader("Referer", referer), names) << referer;
  EXPECT_EQ(rig_.NamedByHeader("User-Agent", "LLNWDOWNLOAD"), "HTTP AMAZONUB");
  EXPECT_EQ(rig_.NamedByHeader("User-Agent", "LLNWDOWNLOAD/2.0 (Windows)"), "HTTP AMAZONUB");
  EXPECT_EQ(rig_.NamedByHeader("User-Agent", "Mozilla/5.0 LLNWDOWNLOAD"), "HTTP");
}

TEST_F(AmazonTest, ServerNames) {
  const Cases cases = {
      {"www.amazon.com", "SSL AMAZON"},
      {"pitangui.amazon.com", "SSL AMAZON"},
      {"www.amazon.es", "SSL AMAZON"},
      {"images-na.ssl-images-amazon.com", "SSL AMAZON"},
      {"s3-external-2.amazonaws.com", "SSL AMAZONWS"},
      {"d3abc.cloudfront.net", "SSL AMAZONWS"},
      {"www.primevideo.com", "SSL AMAZONIV"},
      {"amazon.com", "SSL"},  // sub-domains only on TLS
      {"ecx.images-amazon.com", "SSL"},
  };
  for (const auto& [name, names] : cases) EXPECT_EQ(rig_.NamedByServerName(name), names) << name;
}

TEST_F(AmazonTest, WebServicesCreditTheReferringSite) {
  lyx::intrusive_ptr<AppPusher> site(new (kLocalPool) AppPusher(GetProtocolId("SHOPSITE")));
  ASSERT_TRUE(rig_.http->AddRule("Host", "*.shop.example", InspectorCallback(site.get()), kPriorityDefault,
                                 SyncEventId::None, 0, kExpiryFixed));
  ASSERT_TRUE(amazon()->pusher());
  EXPECT_EQ(WebServices("http://www.shop.example/cart"), "HTTP AMAZONWS SHOPSITE");
  EXPECT_EQ(WebServices("https://www.shop.example/cart"), "HTTP AMAZONWS");
  EXPECT_EQ(WebServices(""), "HTTP AMAZONWS");
  // Without the pusher the push alone.
  amazon()->DropPusher();
  EXPECT_EQ(WebServices("http://www.shop.example/cart"), "HTTP AMAZONWS");
}

TEST_F(AmazonTest, StreamingHostAnswersTeachTheirFirstAddressAsAHostPair) {
  EXPECT_EQ(rig_.Answer(kStreamingHost, {IpAddr(0, kServer), IpAddr(0, kOther)}), 1u);
  ASSERT_EQ(rig_.pairs.pairs.size(), 1u);
  EXPECT_EQ(rig_.pairs.pairs[0].client, IpAddr(0, kClient));  // the host that asked
  EXPECT_EQ(rig_.pairs.pairs[0].server, IpAddr(0, kServer));
  EXPECT_EQ(rig_.pairs.pairs[0].id, GetProtocolId("AMAZONIV"));
  // No address, an address naming no single host, another name: nothing.
  rig_.Answer(kStreamingHost, {});
  for (uint32_t bad : {0u, 0xE0000001u, 0xFFFFFFFFu}) rig_.Answer(kStreamingHost, {IpAddr(0, bad), IpAddr(0, kServer)});
  EXPECT_EQ(rig_.Answer("a" + std::string(kStreamingHost), {IpAddr(0, kServer)}), 0u);
  EXPECT_EQ(rig_.pairs.pairs.size(), 1u);
  // Without the dns hand-off there is nothing to read.
  PktInfo packet(nullptr, 0, 0, nullptr);
  Tuple tuple;
  lyx::intrusive_ptr<Conn> conn;
  EXPECT_EQ(amazon()->OnVideoDnsAnswer(nullptr, packet, tuple, conn), kNoMatch);
  // Without the rtmp plug-in the pair is dropped.
  rig_.WithoutHostPairs();
  rig_.Answer(kStreamingHost, {IpAddr(0, kOther)});
  EXPECT_EQ(rig_.pairs.pairs.size(), 1u);
}

// The host that asked is the response's destination in either direction:
// also when the capture began at the response, whose source is the
// resolver.
TEST_F(AmazonTest, TheAskingHostIsTheResponsesDestinationInEitherDirection) {
  for (uint8_t direction : {0, 1}) {
    rig_.pairs.pairs.clear();
    rig_.Answer(kStreamingHost, {IpAddr(0, kServer)}, kOther, direction);
    ASSERT_EQ(rig_.pairs.pairs.size(), 1u) << int(direction);
    EXPECT_EQ(rig_.pairs.pairs[0].client, IpAddr(0, kOther)) << int(direction);
  }
}

TEST_F(AmazonTest, TheHandlerReadsOnlyAPairOfItsExactSize) {
  const LearntHostPair pair{IpAddr(0, kClient), IpAddr(0, kServer)};
  amazon()->OnVideoServerEvent(&pair, 16);
  amazon()->OnVideoServerEvent(&pair, sizeof pair - 1);
  amazon()->OnVideoServerEvent(nullptr, sizeof pair);
  const LearntHostPair any_server{IpAddr(0, kClient), IpAddr()};
  amazon()->OnVideoServerEvent(&any_server, sizeof any_server);
  EXPECT_TRUE(rig_.pairs.pairs.empty());
  amazon()->OnVideoServerEvent(&pair, sizeof pair);
  EXPECT_EQ(rig_.pairs.pairs.size(), 1u);
}

}  // namespace
}  // namespace zorv::testing
