// The rdp plug-in: the TPKT and X.224 connection request with the RDP
// negotiation request or the client's cookie.
#include <gtest/gtest.h>

#include <string>

#include "rdp_inspector.h"
#include "testkit/recogniser_test_support.h"
#include "testkit/mutation_support.h"
#include "testkit/first_data_sweeps.h"
#include "zorv/protocol.h"

namespace zorv::testing {
namespace {

// A TPKT packet holding a connection request with `user` after the fixed
// part of the X.224 header.
std::string Request(const std::string& user) {
  const size_t total = 11 + user.size();
  std::string tpkt = {3, 0, static_cast<char>(total >> 8), static_cast<char>(total & 0xFF)};
  std::string x224 = {static_cast<char>(6 + user.size()), '\xE0', 0, 0, 0x12, 0x34, 0};
  return tpkt + x224 + user;
}

// The RDP negotiation request asking for `protocols` (little-endian).
std::string Negotiation(uint32_t protocols) {
  return std::string{1, 0, 8, 0} + std::string{static_cast<char>(protocols & 0xFF), static_cast<char>(protocols >> 8),
                                                static_cast<char>(protocols >> 16), static_cast<char>(protocols >> 24)};
}

class RdpTest : public ::testing::Test {
 protected:
  RdpTest() { EXPECT_TRUE(RegisterProtocol("ISOTSAP")); }
  PortRuleRig<RdpInspector> rig{&RdpInspector::InitPlugin};
};

TEST_F(RdpTest, ConnectionRequests) {
  const std::string cookie = "Cookie: mstshash=administrator\r\n";
  std::string wrong_length = Request(Negotiation(3));
  wrong_length[3] = 20;
  std::string wrong_code = Request(Negotiation(3));
  wrong_code[5] = '\xD0';
  std::string wrong_class = Request(Negotiation(3));
  wrong_class[10] = 2;
  std::string wrong_indicator = Request(Negotiation(3)) + "x";
  wrong_indicator[3] = 20;
  ExpectFirstPieces(kTransportTcp, 3389,
                    {
                        {"negotiation, standard security", Request(Negotiation(0)), kDone, "IP TCP RDP"},
                        {"negotiation, TLS and CredSSP", Request(Negotiation(3)), kDone, "IP TCP RDP"},
                        {"negotiation asking for a protocol past the low byte", Request(Negotiation(0x100)), kNoMatch,
                         "IP TCP"},
                        {"cookie", Request(cookie), kDone, "IP TCP RDP"},
                        {"cookie and negotiation", Request(cookie + Negotiation(3)), kDone, "IP TCP RDP"},
                        {"another cookie", Request("Cookie: other=administrator\r\n"), kNoMatch, "IP TCP"},
                        {"no user data", Request(""), kNoMatch, "IP TCP"},
                        {"TPKT length not the packet's", wrong_length, kNoMatch, "IP TCP"},
                        {"a connection confirm", wrong_code, kNoMatch, "IP TCP"},
                        {"class 2", wrong_class, kNoMatch, "IP TCP"},
                        {"indicator not the rest", wrong_indicator, kNoMatch, "IP TCP"},
                        {"ten bytes", Request("").substr(0, 10), kNoMatch, "IP TCP"},
                    });
}

TEST_F(RdpTest, ARefusalResetsTheNamesItConcerns) {
  const int32_t iso = GetProtocolId("ISOTSAP");
  // Not a request at all: the port's ISO transport name gives way, and so
  // does RDP.
  EXPECT_FALSE(CurrentSurvivesRefusal(kTransportTcp, 3389, "0123456789", iso));
  EXPECT_FALSE(CurrentSurvivesRefusal(kTransportTcp, 3389, "0123456789", rig.own()->protocol_id()));
  // A request without the markers: only RDP gives way.
  EXPECT_TRUE(CurrentSurvivesRefusal(kTransportTcp, 3389, Request(Negotiation(0x10000)), iso));
  EXPECT_FALSE(CurrentSurvivesRefusal(kTransportTcp, 3389, Request(Negotiation(0x10000)), rig.own()->protocol_id()));
}

TEST_F(RdpTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig, 4u); }

TEST_F(RdpTest, MutatedRequestsAreReadSafely) {
  EXPECT_GT(FeedMutatedSessions(kTransportTcp, 3389,
                                {{{0, Request(Negotiation(3))}}, {{0, Request("Cookie: mstshash=a\r\n" + Negotiation(3))}}}),
            0u);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data test of the any-port row: wherever it refuses a
// connection's first data, the first call refuses it too and changes
// nothing; the port table's ports keep entries without it.
TEST(RdpInspectorFirstData, TheAnyPortRowRefusesOnlyWhatTheFirstCallRefuses) {
  ExpectAnyPortRowTestedBesideThePortTable<RdpInspector>(
      {std::string("\x03\x00\x00\x13\x0e\xe0\x00\x00\x00\x00\x00\x01\x00\x08\x00\x03\x00\x00\x00", 19)},
      {3389, 102, 399});
}

}  // namespace
}  // namespace zorv::testing
