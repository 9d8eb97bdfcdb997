// The nokia plug-in on the test thread: the services' rules, the music
// client's User-Agent test, the TLS rows that go missing without tls, and
// that teardown removes every rule.
#include <gtest/gtest.h>

#include <string>

#include "testkit/classifier_rig.h"
#include "testkit/fake_web_parent.h"
#include "nokia_inspector.h"

namespace zorv::testing {
namespace {

// A request whose User-Agent is `agent` (no User-Agent when null).
struct Request : FakeWebParent {
  explicit Request(const char* agent) {
    protocol_id = ::zorv::GetProtocolId("HTTP");
    if (!agent) return;
    const std::string a = agent;
    EXPECT_TRUE(buffer.Append(a.data(), a.size()));
    headers.push_back({"User-Agent", Window(0, a.size())});
  }
};

TEST(NokiaMusicClient, TheMakerAfterTheFirstSixCharacters) {
  struct Case {
    const char* agent;
    bool music;
  };
  const Case cases[] = {
      {"Nokia", false},
      {"NokiaN97/21.1.004", false},                     // only the leading product token
      {"NokiaX Nokia", true},                           // a second one at offset 7
      {"Mozilla/5.0 (Symbian/3; Series60/5.2 NokiaN8-00/012.002)", true},
      {"abcdefNokia", true},                            // offset 6 is searched
      {"abcdeNokia", false},                            // offset 5 is not
      {"abcdefNoki", false},
      {"Mozilla/5.0 (Linux; Android 4.4)", false},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    const std::string a = c.agent;
    ASSERT_TRUE(b.Append(a.data(), a.size()));
    EXPECT_EQ(NokiaInspector::IsMusicClientAgent(FlowString(&b, 0, a.size())), c.music) << c.agent;
  }
  // A window cut short of its buffered bytes reads nothing past its end.
  FlowBuffer b;
  const std::string a = "abcdefNokia";
  ASSERT_TRUE(b.Append(a.data(), a.size()));
  EXPECT_FALSE(NokiaInspector::IsMusicClientAgent(FlowString(&b, 0, a.size() - 1)));
}

class NokiaTest : public ::testing::Test {
 protected:
  ClassifierRig<NokiaInspector> rig;
};

TEST_F(NokiaTest, TheServicesByHostAgentAndReferer) {
  rig.ExpectHeaders({
      {"Host", "www.nokia.com", "HTTP NOKIA"},
      {"Host", "store.ovi.com", "HTTP NOKSTORE"},
      {"Host", "a.store.ovi.com", "HTTP NOKSTORE"},
      {"Host", "maps.nokia.com", "HTTP NOKMAPS"},
      {"Host", "a.maps.nokia.com", "HTTP NOKMAPS"},
      {"Host", "api.music.nokia.com", "HTTP NOKMUSIC"},
      {"Host", "share.here.com", "HTTP NOKMAPS"},
      {"Host", "nokia.com", "HTTP"},
      {"User-Agent", "smart2go 3.2", "HTTP NOKMAPS"},
      {"User-Agent", "smart2go/3.2", "HTTP"},
      {"User-Agent", "NokiaMapsWP8/1.0", "HTTP NOKMAPS"},
      {"Referer", "http://store.ovi.mobi/content/1", "HTTP NOKSTORE"},
  });
  EXPECT_EQ(rig.NamedByServerName("sync.ovi.com"), "SSL NOKSYNC");
  EXPECT_EQ(rig.NamedByServerName("imap.mail.ovi.com"), "SSL NOKMSG");
  EXPECT_EQ(rig.NamedByServerName("account.nokia.com"), "SSL NOKIA");
  // The sub-domain rules of the maps and music hosts come before the
  // maker's own "*.nokia.com".
  EXPECT_EQ(rig.NamedByHeader("Host", "x.music.nokia.com", "HTTP"), "HTTP NOKMUSIC");
}

TEST_F(NokiaTest, TheMusicClientsHeaderNeedsTheMakerInItsAgent) {
  Request phone("Mozilla/5.0 (Series40; Nokia311/03.81)");
  EXPECT_EQ(rig.NamedByHeader("X-Nokia-iRAPP-Accept", "1", "HTTP", &phone), "HTTP NOKMUSIC");
  Request token("Nokia311/03.81");
  EXPECT_EQ(rig.NamedByHeader("X-Nokia-iRAPP-Accept", "1", "HTTP", &token), "HTTP");
  Request none(nullptr);
  EXPECT_EQ(rig.NamedByHeader("X-Nokia-iRAPP-Accept", "1", "HTTP", &none), "HTTP");
  // Without a web parent nothing is read.
  EXPECT_EQ(rig.NamedByHeader("X-Nokia-iRAPP-Accept", "1"), "HTTP");
}

TEST(NokiaWithoutTls, TheHttpRowsStillWork) {
  ClassifierRig<NokiaInspector> rig(true, false);
  EXPECT_EQ(rig.NamedByHeader("Host", "store.ovi.com"), "HTTP NOKSTORE");
  EXPECT_TRUE(rig.tls.rules.empty());
}

TEST_F(NokiaTest, TeardownRemovesEveryRule) {
  EXPECT_EQ(rig.http->RuleCount(), 19u);
  EXPECT_EQ(rig.tls.Patterns(), (std::vector<std::string>{"*.nokia.com", "*.nokia.mobi", "store.ovi.com",
                                                          "sync.ovi.com", "*.here.com", "*.mail.ovi.com"}));
  rig.Destroy();
  EXPECT_EQ(rig.http->RuleCount(), 0u);
  EXPECT_TRUE(rig.tls.rules.empty());
}

}  // namespace
}  // namespace zorv::testing
