// The steam plug-in against stores of the test's own: the web rules and
// the User-Agent test, the download protocol and VT01 on the content
// ports, and the datagram forms of any UDP flow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stack_names.h"
#include "steam_inspector.h"
#include "testkit/fake_web_parent.h"
#include "testkit/flow_pieces.h"
#include "testkit/port_rule_rig.h"
#include "testkit/service_table_rig.h"
#include "testkit/first_call_rig.h"

namespace zorv::testing {
namespace {

std::string Bytes(const char* s, size_t n) { return std::string(s, n); }
const std::string kQueryHead = Bytes("\xff\xff\xff\xff", 4);

class SteamTest : public ::testing::Test {
 protected:
  PublishedPortStore store;
  ServiceTableRig<SteamInspector> rig{&SteamInspector::InitPlugin};

  // What ClassifyWebClient leaves for a request with this User-Agent
  // (none when null).
  std::string WebClient(const char* agent) {
    FakeWebParent web;
    if (agent) {
      const std::string a = agent;
      EXPECT_TRUE(web.buffer.Append(a.data(), a.size()));
      web.headers.push_back({"User-Agent", web.Window(0, a.size())});
    }
    lyx::intrusive_ptr<Wire> w(new (kLocalPool) Wire(nullptr));
    lyx::intrusive_ptr<Conn> conn(w.get());
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    EXPECT_EQ(rig.own()->ClassifyWebClient(&web, packet, tuple, conn), uint32_t{kDone});
    return ProtocolNames(w->app_stack);
  }
};

TEST_F(SteamTest, WebClientsByTheirUserAgent) {
  EXPECT_EQ(WebClient("Valve/Steam HTTP Client 1.0"), "STEAM STEAMCLI");
  EXPECT_EQ(WebClient("Mozilla/5.0 (Windows; Valve Steam GameOverlay)"), "STEAM STEAMCLI");
  EXPECT_EQ(WebClient("Half-Life 2"), "STEAM STEAMGME");
  EXPECT_EQ(WebClient("Hal"), "STEAM");
  EXPECT_EQ(WebClient("Mozilla/5.0"), "STEAM");
  EXPECT_EQ(WebClient(nullptr), "STEAM");
  // Without a web parent (a TLS connection) only the platform.
  EXPECT_EQ(rig.Named("Host", "store.steampowered.com"), "STEAM");
}

TEST_F(SteamTest, CommunityAndStoreRules) {
  EXPECT_EQ(rig.Named("Host", "steamcommunity.com"), "STEAM STEAMSOC");
  EXPECT_EQ(rig.Named("Host", "cdn.steamcommunity.com"), "STEAM STEAMSOC");
  EXPECT_EQ(rig.NamedOnTopOf("STEAM", "Host", "steamcommunity.com"), "STEAM STEAMSOC");
  EXPECT_EQ(rig.TlsNamed("*.steampowered.com"), "STEAM");
  EXPECT_EQ(rig.TlsNamed("steamcommunity.com"), "STEAM STEAMSOC");
  EXPECT_EQ(rig.http().RuleCount(), 5u);
  EXPECT_EQ(rig.tls().rules.size(), 3u);
}

TEST_F(SteamTest, DownloadPortsOnly) {
  const std::string hello = Bytes("\x00\x00\x00\x07", 4);
  EXPECT_EQ(NamesAfter(kTransportTcp, 27015, {{0, hello}, {1, Bytes("\x01\x02", 2)}}), "IP TCP STEAM STEAMDLC");
  EXPECT_EQ(NamesAfter(kTransportTcp, 27014, {{0, hello}, {1, Bytes("\x01", 1)}}), "IP TCP STEAM STEAMDLC");
  EXPECT_EQ(NamesAfter(kTransportTcp, 27050, {{0, hello}, {1, Bytes("\x01", 1)}}), "IP TCP STEAM STEAMDLC");
  EXPECT_EQ(NamesAfter(kTransportTcp, 27051, {{0, hello}, {1, Bytes("\x01", 1)}}), "IP TCP");
  EXPECT_EQ(NamesAfter(kTransportTcp, 27013, {{0, hello}, {1, Bytes("\x01", 1)}}), "IP TCP");
}

TEST_F(SteamTest, DownloadAndTunnelOpenings) {
  const std::vector<FlowCase> cases = {
      {"hello 07 waits", {{0, Bytes("\x00\x00\x00\x07", 4)}}, kMoreData, "IP TCP"},
      {"hello 02 waits", {{0, Bytes("\x00\x00\x00\x02", 4)}}, kMoreData, "IP TCP"},
      {"hello 03 waits", {{0, Bytes("\x00\x00\x00\x03", 4)}}, kMoreData, "IP TCP"},
      {"hello 04 is no hello", {{0, Bytes("\x00\x00\x00\x04", 4)}}, kNoMatch, "IP TCP"},
      {"eight bytes are no hello", {{0, Bytes("\x00\x00\x00\x07\x00\x00\x00\x00", 8)}}, kNoMatch, "IP TCP"},
      {"answer 02 refused", {{0, Bytes("\x00\x00\x00\x07", 4)}, {1, Bytes("\x02", 1)}}, kNoMatch, "IP TCP"},
      {"download request", {{0, Bytes("\x00\x00\x00\x00\x04\x99", 6)}}, kDone, "IP TCP STEAM STEAMDLC"},
      {"VT01 greeting", {{1, Bytes("\x1c\x00\x00\x00VT01", 8)}}, kDone, "IP TCP STEAM STEAMSOC"},
      {"VT01 cut short", {{1, Bytes("\x1c\x00\x00\x00VT0", 7)}}, kNoMatch, "IP TCP"},
  };
  ExpectFlowCases(kTransportTcp, 27030, cases);
}

TEST_F(SteamTest, GameServerDatagramsOnAnyPort) {
  std::string list = Bytes("\x31\xff", 2) + "0.0.0.0:0" + std::string(1, '\0') + "\\gamedir\\cstrike";
  std::string list_without = Bytes("\x31\xff", 2) + "0.0.0.0:0" + std::string(1, '\0') + "\\napp\\500\\xxxx";
  // The filter before offset 12 does not count.
  std::string list_early = Bytes("\x31\xff", 2) + "\\gamedir\\cs" + std::string(12, 'x');
  const std::vector<FlowCase> cases = {
      {"engine query", {{0, kQueryHead + "TSource Engine Query" + std::string(1, '\0')}}, kDone,
       "IP UDP STEAM STEAMGME"},
      {"qconnect waits", {{0, kQueryHead + "qconnect 0x1234"}}, kMoreData, "IP UDP"},
      {"qconnect answered", {{0, kQueryHead + "qconnect 0x1234"}, {1, kQueryHead + "Bchallenge"}}, kDone,
       "IP UDP STEAM STEAMGME"},
      {"other connectionless", {{0, kQueryHead + "getstatus"}}, kNoMatch, "IP UDP"},
      {"VS01", {{0, "VS01" + std::string(20, '\x01')}}, kDone, "IP UDP STEAM STEAMSOC"},
      {"05 01 exchange", {{0, Bytes("\x05\x01\x00\x00\x00", 5)}, {1, Bytes("\x05\x01\x00\x00\x01", 5)}}, kDone,
       "IP UDP STEAM STEAMSOC"},
      {"05 01 of six bytes", {{0, Bytes("\x05\x01\x00\x00\x00\x00", 6)}}, kNoMatch, "IP UDP"},
      {"list query", {{0, list}}, kDone, "IP UDP STEAM STEAMGME"},
      {"list query without the filter", {{0, list_without}}, kNoMatch, "IP UDP"},
      {"filter too early", {{0, list_early}}, kNoMatch, "IP UDP"},
      {"four bytes", {{0, kQueryHead}}, kNoMatch, "IP UDP"},
  };
  ExpectFlowCases(kTransportUdp, 27960, cases);
}

TEST_F(SteamTest, TheTeardownRemovesEveryRule) {
  EXPECT_EQ(store.ports->RuleCount(), 2u);
  rig.own()->ExitThread();
  EXPECT_EQ(store.ports->RuleCount(), 0u);
  EXPECT_EQ(rig.http().RuleCount(), 0u);
  EXPECT_TRUE(rig.tls().rules.empty());
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// A first datagram the UDP rule's test refuses is refused by the first
// call; the bodies are each datagram form.
TEST(SteamFirstData, RefusedFirstDataIsNoMatch) {
  FirstCallRig<SteamInspector> rig{&SteamInspector::InitPlugin};
  EXPECT_GT(rig.SweepRefusals({.bodies = {"VS01 hello", std::string("\x05\x01\x00\x00\x00", 5),
                                          "\xFF\xFF\xFF\xFFTSource Engine Query",
                                          "\x31\xFF" "0.0.0.0:0\0\\gamedir\\tf\0"}}),
            0u);
}

}  // namespace
}  // namespace zorv::testing
