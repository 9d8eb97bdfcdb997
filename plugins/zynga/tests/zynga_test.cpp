// The zynga plug-in against stores and a canvas registry of the test's
// own: the game a canvas Referer names, the pushes of the host rules, and
// the registrations with the social network's plug-in.
#include <gtest/gtest.h>

#include <string>

#include "stack_names.h"
#include "testkit/fake_web_parent.h"
#include "testkit/recording_game_registries.h"
#include "testkit/service_table_rig.h"
#include "zorv/protocol.h"
#include "zynga_inspector.h"

namespace zorv::testing {
namespace {

class ZyngaTest : public ::testing::Test {
 protected:
  ZyngaTest() { EXPECT_TRUE(facebook_registered); }
  static inline const bool facebook_registered = RegisterProtocol("FACEBOOK");
  RecordingFacebookApps apps;
  ServiceTableRig<ZyngaInspector> rig{&ZyngaInspector::InitPlugin};

  // What `member` leaves for a request with this Referer (none when null)
  // on a connection whose list ends with `top` (when given).
  std::string Pushed(InspectFn ZyngaInspector::*member, const char* referer, const char* top = nullptr) {
    FakeWebParent web;
    if (referer) {
      const std::string r = referer;
      EXPECT_TRUE(web.buffer.Append(r.data(), r.size()));
      web.headers.push_back({"Referer", web.Window(0, r.size())});
    }
    lyx::intrusive_ptr<Wire> w(new (kLocalPool) Wire(nullptr));
    if (top) w->app_stack.Push(GetProtocolId(top), true);
    lyx::intrusive_ptr<Conn> conn(w.get());
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    EXPECT_EQ((rig.own()->*member)(&web, packet, tuple, conn), uint32_t{kDone});
    return ProtocolNames(w->app_stack);
  }
};

TEST_F(ZyngaTest, TheCanvasRefererNamesTheGame) {
  struct Case {
    const char* referer;
    const char* names;
  };
  const Case cases[] = {
      {"http://apps.facebook.com/onthefarm/", "FACEBOOK FARMVILE"},
      {"http://apps.facebook.com/texas_holdem/?ref=bookmarks", "FACEBOOK ZYNGAPOK"},
      {"http://apps.facebook.com/inthemafia/index.php", "FACEBOOK MAFIAWAR"},
      {"http://apps.facebook.com/bubblesafariocean/", "FACEBOOK ZYNGAGAM"},
      {"http://apps.facebook.com/wordswith", "FACEBOOK ZYNGAGAM"},
      {"http://apps.facebook.com/", "FACEBOOK ZYNGAGAM"},
      {"http://apps.facebook.com/TEXAS_HOLDEM/", "FACEBOOK ZYNGAGAM"},
      {"http://apps.facebook.com", "ZYNGAGAM"},
      {"http://www.facebook.com/onthefarm/", "ZYNGAGAM"},
      {"", "ZYNGAGAM"},
      {nullptr, "ZYNGAGAM"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Pushed(&ZyngaInspector::ClassifyByReferer, c.referer), c.names) << (c.referer ? c.referer : "none");
}

TEST_F(ZyngaTest, NamesOnTopAreNotRepeated) {
  EXPECT_EQ(Pushed(&ZyngaInspector::ClassifyByReferer, nullptr, "ZYNGAGAM"), "ZYNGAGAM");
  EXPECT_EQ(Pushed(&ZyngaInspector::ClassifyByReferer, "http://apps.facebook.com/onthefarm/", "FACEBOOK"),
            "FACEBOOK FARMVILE");
  // The game pushers append whatever the top.
  EXPECT_EQ(Pushed(&ZyngaInspector::PushGames, nullptr, "ZYNGAGAM"), "ZYNGAGAM ZYNGAGAM");
  EXPECT_EQ(Pushed(&ZyngaInspector::PushCanvasGame<ZyngaInspector::kGames>, nullptr, "ZYNGAGAM"),
            "ZYNGAGAM ZYNGAGAM");
  EXPECT_EQ(Pushed(&ZyngaInspector::PushCanvasGame<ZyngaInspector::kFarmVille>, "http://apps.facebook.com/x"),
            "FACEBOOK FARMVILE");
}

TEST_F(ZyngaTest, HostAndServerNameRules) {
  EXPECT_EQ(rig.Named("Host", "zynga.com"), "ZYNGAGAM");
  EXPECT_EQ(rig.Named("Host", "poker.zynga.com"), "ZYNGAGAM");
  EXPECT_EQ(rig.Named("Host", "zynga1-a.akamaihd.net"), "ZYNGAGAM");
  EXPECT_EQ(rig.Named("Host", "www.farmville.com"), "FARMVILE");
  EXPECT_EQ(rig.Named("Host", "www.mafiawars.com"), "MAFIAWAR");
  EXPECT_EQ(rig.TlsNamed("zynga.com"), "ZYNGAGAM");
  EXPECT_EQ(rig.TlsNamed("*.farmville.com"), "FARMVILE");
  EXPECT_EQ(rig.tls().rules.size(), 13u);
}

TEST_F(ZyngaTest, EveryCanvasNameIsRegisteredAndWithdrawn) {
  EXPECT_EQ(apps.apps.size(), ZyngaInspector::kCanvasGameCount);
  EXPECT_EQ(apps.apps["texas_holdem"], GetProtocolId("ZYNGAPOK"));
  EXPECT_EQ(apps.apps["onthefarm"], GetProtocolId("FARMVILE"));
  EXPECT_EQ(apps.apps["WordsWithFriends"], GetProtocolId("ZYNGAGAM"));
  rig.own()->ExitThread();
  EXPECT_TRUE(apps.apps.empty());
  EXPECT_EQ(rig.http().RuleCount(), 0u);
  EXPECT_TRUE(rig.tls().rules.empty());
}

TEST(ZyngaWithoutFacebook, RulesWorkWithoutTheRegistry) {
  ASSERT_TRUE(RegisterProtocol("FACEBOOK"));
  ServiceTableRig<ZyngaInspector> rig{&ZyngaInspector::InitPlugin};
  EXPECT_EQ(rig.Named("Host", "www.farmville.com"), "FARMVILE");
  EXPECT_EQ(rig.Named("Host", "zynga.com"), "ZYNGAGAM");
}

}  // namespace
}  // namespace zorv::testing
