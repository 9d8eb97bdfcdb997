// The netflix plug-in on the test thread, bound against HTTP and TLS
// stores of the test's own: the URI and Referer tests, the server text,
// the learnt rules and what an event may carry, and the rules' removal.
#include <gtest/gtest.h>

#include <string>

#include "testkit/event_delivery.h"
#include "testkit/recording_tls_names.h"
#include "engine_fixture.h"
#include "zorv/host_services.h"
#include "netflix_inspector.h"
#include "zorv/broker.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "framework/plugin.h"
#include "zorv/protocol.h"
#include "zorv/sync_events.h"
#include "netflix_ids.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

using netflix::NetflixInspector;

class NetflixTest : public ::testing::Test {
 protected:
  NetflixTest() {
    static const bool ready = NetflixInspector::InitPlugin();
    EXPECT_TRUE(ready);
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get()));
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&tls_)));
    EXPECT_TRUE(PluginEntries<NetflixInspector>::CreateInstance());
    EXPECT_TRUE(PluginEntries<NetflixInspector>::BindInstance());
  }
  ~NetflixTest() override {
    SetThreadClock(0);
    PluginEntries<NetflixInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&tls_));
    InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get());
  }
  NetflixInspector* own() const { return ThreadInstance<NetflixInspector>(); }

  // The callbacks of the HTTP rules that a header value reaches.
  size_t Matches(const char* key, const std::string& value) {
    InspectorChain chain;
    http_->SetupRule(key, value.data(), value.size(), chain);
    return chain.size();
  }
  // The event as it would arrive from another thread.
  void Deliver(const void* payload, uint32_t size) {
    ASSERT_TRUE(PostSyncEvent(kNetflixVideoServersEvent, payload, size));
    DeliverPendingEvents();
  }

  EventDelivery delivery_;
  lyx::intrusive_ptr<KeyValueRuleStore> http_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  RecordingTlsNames tls_;
};

bool VideoUri(const std::string& uri) {
  FlowBuffer b;
  EXPECT_TRUE(b.Append(uri.data(), uri.size()));
  return netflix::IsVideoUri(FlowString(&b, 0, uri.size()));
}

bool PlayerReferer(const std::string& value) {
  FlowBuffer b;
  EXPECT_TRUE(b.Append(value.data(), value.size()));
  return netflix::IsPlayerReferer(FlowString(&b, 0, value.size()));
}

TEST(NetflixUri, OnlyTheFirstDotStartsAMediaExtension) {
  struct Case {
    const char* uri;
    bool video;
  };
  const Case cases[] = {
      {"/x/frag.ismv/QualityLevels", true},
      {"/a.b/c.ismv", false},          // the first dot only
      {"/v.abcdef", false},            // seven bytes from the dot: too few
      {"/v.abcdefg", false},           // enough, but no extension
      {"/seg.aac?o=1", true},
      {"/seg.ts.prdy", true},
      {"/seg.ts.prd?", false},
      {"/song.wma0000", true},
      {"/song.WMV0000", false},        // case counts
      {"/index.html", false},
      {"/no-dot-at-all-in-here", false},
      {".isma...", true},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(VideoUri(c.uri), c.video) << c.uri;
}

TEST(NetflixReferer, PlayerPagesAndMovieHosts) {
  struct Case {
    const char* value;
    bool player;
  };
  const Case cases[] = {
      {"http://WWW.netflix.com/WiPlayer?movieid=1", true},  // the player page in any case
      {"http://www.netflix.com/WiPlayer?movieid", false},   // 39 bytes
      {"http://movies.netflix.com/", true},
      {"http://movies1.netflix.com/x", true},
      {"http://movies3.netflix.com/", true},
      {"http://movies1.netflix.com", false},     // 26 bytes with a number
      {"http://movies4.netflix.com/x", false},
      {"http://movies.netflix.co", false},       // shorter than 26
      {"http://MOVIES.netflix.com/", false},     // the host label's case counts
      {"http://movies-netflix.com/", false},
      {"http://movies.netflix.net/x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(PlayerReferer(c.value), c.player) << c.value;
}

TEST(NetflixServerText, DottedQuadsAndEightFullGroups) {
  char text[40];
  netflix::WriteServerText(IpAddr(0, 0xC0000207), text);
  EXPECT_STREQ(text, "192.0.2.7");
  netflix::WriteServerText(IpAddr(0x20010db800000000ull, 1), text);
  EXPECT_STREQ(text, "2001:0db8:0000:0000:0000:0000:0000:0001");
  netflix::WriteServerText(IpAddr(0xffffffffffffffffull, 0xffffffffffffffffull), text);
  EXPECT_STREQ(text, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
}

TEST_F(NetflixTest, TheTableAndTheRefererRuleGoInAndOut) {
  // 39 HTTP rows, one of them also TLS, and the AutoReferer's Host rule.
  EXPECT_EQ(http_->RuleCount(), 39u);
  EXPECT_EQ(tls_.Patterns(), (std::vector<std::string>{"*.netflix.net", "netflix.hs.llnwd.net", "*.netflix.com"}));
  ASSERT_NE(own()->referer(), nullptr);
  EXPECT_EQ(Matches("X-Device", "phone NFANDROID1"), 1u);
  EXPECT_EQ(Matches("Host", "netflix-753.vo.llnwd.net"), 1u);
  // Images come from the image domain of the CDN rows, artwork also from
  // the service's artwork domain.
  EXPECT_EQ(Matches("Host", "tp.akam.nflximg.com"), 1u);
  EXPECT_EQ(Matches("Host", "nflximg.com.example.com"), 0u);
  EXPECT_EQ(Matches("Host", "occ-0-2794-2219.1.nflxso.net"), 1u);
  EXPECT_EQ(Matches("Host", "nflxso.net.example.com"), 0u);
  EXPECT_EQ(Matches("Host", "www.netflix.com"), 2u);  // its own row and the AutoReferer's
  PluginEntries<NetflixInspector>::DestroyInstance();
  EXPECT_EQ(http_->RuleCount(), 0u);
  EXPECT_TRUE(tls_.Patterns().empty());
  EXPECT_TRUE(PluginEntries<NetflixInspector>::CreateInstance());
  EXPECT_TRUE(PluginEntries<NetflixInspector>::BindInstance());
}

TEST_F(NetflixTest, ALearntServerBecomesAHostRuleForADay) {
  SetThreadClock(1000000);
  ASSERT_TRUE(NetflixInspector::PostVideoServer(IpAddr(0, 0xC0000207)));
  DeliverPendingEvents();
  EXPECT_EQ(Matches("Host", "192.0.2.7"), 1u);
  EXPECT_EQ(Matches("Host", "192.0.2.7:80"), 0u);  // the rule is the address alone
  const IpAddr v6(0x20010db800000000ull, 1);
  Deliver(&v6, sizeof v6);
  EXPECT_EQ(Matches("Host", "2001:0db8:0000:0000:0000:0000:0000:0001"), 1u);
  SetThreadClock(1000000 + 86401 * 1000000ull);
  http_->Purge();
  EXPECT_EQ(Matches("Host", "192.0.2.7"), 0u);
}

TEST_F(NetflixTest, AddressesThatNameNoOneServerAreNeverLearnt) {
  const uint64_t before = http_->RuleCount();
  const IpAddr refused[] = {IpAddr(), IpAddr(0, 0xE0000001), IpAddr(0, 0xFFFFFFFF), IpAddr(0xff02000000000000ull, 1)};
  for (const IpAddr& a : refused) {
    EXPECT_FALSE(NetflixInspector::PostVideoServer(a));
    Deliver(&a, sizeof a);  // nor when another poster sends one
  }
  // Payloads of another size change nothing.
  const uint8_t longer[17] = {};
  Deliver(longer, sizeof longer);
  const IpAddr good(0, 0xC0000207);
  Deliver(&good, 8);
  EXPECT_EQ(http_->RuleCount(), before);
}

}  // namespace
}  // namespace zorv::testing
