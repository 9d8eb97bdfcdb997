// The blizzard plug-in against stores of the test's own: the web and TLS
// rules with their parent and child names, the tracker registration, and
// the first-payload tests of TCP 1119 and 3724.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blizzard_inspector.h"
#include "stack_names.h"
#include "testkit/flow_pieces.h"
#include "testkit/port_rule_rig.h"
#include "testkit/recording_game_registries.h"
#include "testkit/service_table_rig.h"

namespace zorv::testing {
namespace {

std::string Bytes(const char* s, size_t n) { return std::string(s, n); }

class BlizzardTest : public ::testing::Test {
 protected:
  RecordingTorrentTrackers trackers;
  PublishedPortStore store;
  ServiceTableRig<BlizzardInspector> rig{&BlizzardInspector::InitPlugin};
};

TEST_F(BlizzardTest, WebRulesPushTheParentBeforeTheChild) {
  struct Case {
    const char* key;
    const char* value;
    const char* names;
  };
  const Case cases[] = {
      {"User-Agent", "Battle.net/1.27.1.12428", "BATTLNET BNETAPP"},
      {"User-Agent", "BlizzardAgent/1.0", "BATTLNET BNETAPP"},
      {"User-Agent", "Blizzard Web Client", "BLIZZARD BLIZCLNT"},
      {"User-Agent", "Battle.net Web Client", "BATTLNET BNETSITE"},
      {"User-Agent", "Blizzard Downloader/2.2", "BLIZZARD BLIZDWNL"},
      {"User-Agent", "BlizzardLauncher", "BLIZZARD BLIZDWNL"},
      {"Host", "us.battle.net", "BATTLNET BNETSITE"},
      {"Host", "battle.net", ""},
      {"Host", "www.blizzard.com", "BLIZZARD BLIZSITE"},
      {"Host", "launcher.worldofwarcraft.com", "WOWGAME"},
      {"Host", "eu.warcraft.com", "WOWGAME"},
      {"Host", "blzddist1-a.akamaihd.net", "BLIZZARD"},
      {"Host", "blzmedia-a.akamaihd.net", "BATTLNET"},
      {"Host", "blz-contentstack-images.akamaized.net", "BATTLNET"},
      {"Referer", "https://eu.battle.net/login/en/", "BATTLNET BNETSITE"},
      {"Referer", "http://www.blizzard.com/", "BLIZZARD BLIZSITE"},
      {"Referer", "http://www.blizzard.com.example.org/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(rig.Named(c.key, c.value), c.names) << c.key << ": " << c.value;
}

TEST_F(BlizzardTest, TheChildOnTopIsLeftAloneAndTheParentOnTopIsNotRepeated) {
  EXPECT_EQ(rig.NamedOnTopOf("BLIZSITE", "Host", "www.blizzard.com"), "BLIZSITE");
  EXPECT_EQ(rig.NamedOnTopOf("BLIZZARD", "Host", "www.blizzard.com"), "BLIZZARD BLIZSITE");
  EXPECT_EQ(rig.NamedOnTopOf("BATTLNET", "User-Agent", "Battle.net/2"), "BATTLNET BNETAPP");
}

TEST_F(BlizzardTest, TlsNamesOfTheContentHostsAddTheSiteName) {
  EXPECT_EQ(rig.TlsNamed("blzmedia-a.akamaihd.net"), "BATTLNET BNETSITE");
  EXPECT_EQ(rig.TlsNamed("bnetproduct-a.akamaihd.net"), "BATTLNET BNETSITE");
  EXPECT_EQ(rig.TlsNamed("bnetcmsus-a.akamaihd.net"), "BATTLNET");
  EXPECT_EQ(rig.TlsNamed("blz-contentstack-images.akamaized.net"), "BATTLNET");
  EXPECT_EQ(rig.TlsNamed("battle.net"), "BATTLNET BNETSITE");
  EXPECT_EQ(rig.TlsNamed("www.blizzard.com"), "BLIZZARD");
  EXPECT_EQ(rig.tls().rules.size(), 7u);
}

TEST_F(BlizzardTest, TheTrackerIsRegisteredWithTheGameAndRemovedAtTheEnd) {
  ASSERT_EQ(trackers.trackers.count(BlizzardInspector::kTrackerPattern), 1u);
  EXPECT_EQ(trackers.trackers[BlizzardInspector::kTrackerPattern], GetProtocolId("WOWGAME"));
  EXPECT_EQ(rig.http().RuleCount(), 19u);
  rig.own()->ExitThread();
  EXPECT_TRUE(trackers.trackers.empty());
  EXPECT_EQ(rig.http().RuleCount(), 0u);
  EXPECT_TRUE(rig.tls().rules.empty());
  EXPECT_EQ(store.ports->RuleCount(), 0u);
}

TEST_F(BlizzardTest, BattleNetServiceOpenings) {
  const std::string client = Bytes("\x00\x0a\x08\x00\x10\x01", 6);
  const std::string server = Bytes("\x00\x0b\x08\xfe\x01\x18\x00", 7);
  const std::string auth = Bytes("\x42\x10" "auth\x00\x00", 8);
  const std::vector<FlowCase> cases = {
      {"client header, server header", {{0, client}, {1, server}}, kDone, "IP TCP BATTLNET BNETGAME"},
      {"client header, auth greeting", {{0, client}, {1, auth}}, kDone, "IP TCP BATTLNET BNETGAME"},
      {"server speaks first", {{1, server}}, kDone, "IP TCP BATTLNET BNETGAME"},
      {"short client piece with a zero second byte", {{0, Bytes("\x05\x00\x01", 3)}}, kMoreData, "IP TCP"},
      {"second client piece", {{0, client}, {0, client}}, kNoMatch, "IP TCP"},
      {"short client piece, non-zero second byte", {{0, Bytes("\x00\x0a\x08", 3)}}, kNoMatch, "IP TCP"},
      {"server header cut short", {{0, client}, {1, server.substr(0, 6)}}, kNoMatch, "IP TCP"},
      {"auth greeting cut short", {{0, client}, {1, auth.substr(0, 7)}}, kNoMatch, "IP TCP"},
      {"server header behind a non-zero byte", {{0, client}, {1, "\x01" + server.substr(1)}}, kNoMatch, "IP TCP"},
  };
  ExpectFlowCases(kTransportTcp, 1119, cases);
}

TEST_F(BlizzardTest, WorldOfWarcraftGreeting) {
  const std::string text = "WORLD OF WARCRAFT CONNECTION - SERVER TO CLIENT";
  const std::string big = Bytes("\x00\x30", 2) + text + Bytes("\x00", 1);
  const std::string little = Bytes("\x30\x00", 2) + text + Bytes("\x00", 1);
  ASSERT_EQ(big.size(), 50u);
  struct Case {
    const char* what;
    std::vector<FlowPiece> pieces;
    const char* names;
  };
  const Case cases[] = {
      {"big-endian length", {{1, big}}, "IP TCP WOWGAME"},
      {"little-endian length", {{1, little}}, "IP TCP WOWGAME"},
      {"49 bytes", {{1, big.substr(0, 49)}}, "IP TCP"},
      {"51 bytes", {{1, big + "x"}}, "IP TCP"},
      {"other length field", {{1, Bytes("\x00\x31", 2) + big.substr(2)}}, "IP TCP"},
      {"client spoke first", {{0, "hello"}, {1, big}}, "IP TCP"},
      {"from the client", {{0, big}}, "IP TCP"},
  };
  for (const Case& c : cases) EXPECT_EQ(NamesAfter(kTransportTcp, 3724, c.pieces), c.names) << c.what;
}

TEST(BlizzardWithoutWebStores, TheTrackerAndThePortRulesStillGoIn) {
  RecordingTorrentTrackers trackers;
  PortRuleRig<BlizzardInspector> rig{&BlizzardInspector::InitPlugin};
  EXPECT_EQ(trackers.trackers.count(BlizzardInspector::kTrackerPattern), 1u);
  EXPECT_EQ(rig.ports->RuleCount(), 2u);
  const std::string auth("\x42\x10" "auth\x00\x00", 8);
  EXPECT_EQ(NamesAfter(kTransportTcp, 1119, {{1, auth}}), "IP TCP BATTLNET BNETGAME");
}

}  // namespace
}  // namespace zorv::testing
