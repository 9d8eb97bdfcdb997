// The teamviewer plug-in: the message header on TCP and in UDP datagrams,
// and the service's names.
#include <gtest/gtest.h>

#include <string>

#include "teamviewer_inspector.h"
#include "testkit/classifier_rig.h"
#include "testkit/recogniser_test_support.h"
#include "testkit/mutation_support.h"
#include "testkit/first_call_rig.h"

namespace zorv::testing {
namespace {

// A TCP message: magic, command, little-endian length, then `body`.
std::string TcpMessage(const std::string& body, int command = 0x0A) {
  return std::string{0x17, 0x24, static_cast<char>(command), static_cast<char>(body.size() & 0xFF),
                     static_cast<char>(body.size() >> 8)} +
         body;
}

// A UDP datagram: three bytes, magic, a byte, the length of what follows
// the first eight bytes, then the kind and the rest.
std::string UdpDatagram(int kind, const std::string& rest = "abcdef") {
  const std::string after = std::string(1, static_cast<char>(kind)) + rest;
  return std::string{1, 2, 3, 0x17, 0x24, 9, static_cast<char>(after.size() & 0xFF), static_cast<char>(after.size() >> 8)} +
         after;
}

class TeamviewerTest : public ::testing::Test {
 protected:
  PortRuleRig<TeamviewerInspector> rig{&TeamviewerInspector::InitPlugin};
};

TEST_F(TeamviewerTest, TcpMessages) {
  ExpectFirstPieces(kTransportTcp, 5938,
                    {
                        {"seven bytes", std::string("\x17\x24\x00\x02\x00xy", 7), kDone, "IP TCP TEAMVIEW"},
                        {"one extra byte", std::string("\x17\x24\x00\x02\x00xyz", 8), kNoMatch, "IP TCP"},
                        {"empty body", TcpMessage(""), kDone, "IP TCP TEAMVIEW"},
                        {"long body", TcpMessage(std::string(300, 'q')), kDone, "IP TCP TEAMVIEW"},
                        {"other magic", std::string("\x17\x25\x00\x00\x00", 5), kNoMatch, "IP TCP"},
                        {"four bytes", std::string("\x17\x24\x00\x00", 4), kNoMatch, "IP TCP"},
                    });
  ExpectFirstPieces(kTransportTcp, 443, {{"any port", TcpMessage("hello"), kDone, "IP TCP TEAMVIEW"}});
}

TEST_F(TeamviewerTest, UdpDatagrams) {
  std::string short_length = UdpDatagram(1);
  short_length[6] = 3;
  ExpectFirstPieces(kTransportUdp, 5938,
                    {
                        {"kind 1", UdpDatagram(1), kDone, "IP UDP TEAMVIEW"},
                        {"kind 2", UdpDatagram(2), kDone, "IP UDP TEAMVIEW"},
                        {"kind 5", UdpDatagram(5), kDone, "IP UDP TEAMVIEW"},
                        {"kind 6", UdpDatagram(6), kNoMatch, "IP UDP"},
                        {"after eight zero bytes", std::string(8, '\0') + UdpDatagram(2), kDone, "IP UDP TEAMVIEW"},
                        {"kind 6 after eight zero bytes", std::string(8, '\0') + UdpDatagram(6), kNoMatch, "IP UDP"},
                        {"length not the rest", short_length, kNoMatch, "IP UDP"},
                        {"eight zero bytes alone", std::string(8, '\0'), kNoMatch, "IP UDP"},
                        {"no kind byte", UdpDatagram(1).substr(0, 8), kNoMatch, "IP UDP"},
                    });
}

TEST(TeamviewerNameTest, TheServiceNames) {
  ClassifierRig<TeamviewerInspector> names;
  EXPECT_EQ(names.NamedByHost("download.teamviewer.com"), "HTTP TEAMVIEW");
  EXPECT_EQ(names.NamedByHost("teamviewer.com.example"), "HTTP");
  EXPECT_EQ(names.NamedByServerName("router1.teamviewer.com"), "SSL TEAMVIEW");
}

TEST_F(TeamviewerTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig, 3u); }

TEST_F(TeamviewerTest, MutatedMessagesAreReadSafely) {
  EXPECT_GT(FeedMutatedSessions(kTransportTcp, 5938, {{{0, TcpMessage("hello")}, {1, TcpMessage("there", 0x0B)}}}), 0u);
  EXPECT_GT(FeedMutatedSessions(kTransportUdp, 5938, {{{0, std::string(8, '\0') + UdpDatagram(2)}}}), 0u);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// Wherever a rule's first-data test refuses, the first call answers no
// match; the bodies are whole messages of each transport and kind.
TEST(TeamviewerFirstData, RefusedFirstDataIsNoMatch) {
  FirstCallRig<TeamviewerInspector> rig{&TeamviewerInspector::InitPlugin};
  FirstDataSweep tcp;
  tcp.bodies = {TcpMessage("abc"), TcpMessage("")};
  EXPECT_GT(rig.SweepRow(1, tcp), 0u);
  FirstDataSweep udp;
  udp.bodies = {UdpDatagram(1), std::string(8, '\0') + UdpDatagram(5, ""), UdpDatagram(2, "")};
  EXPECT_GT(rig.SweepRow(2, udp), 0u);
}

}  // namespace
}  // namespace zorv::testing
