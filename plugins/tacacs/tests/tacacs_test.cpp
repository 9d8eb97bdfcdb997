// The tacacs plug-in against its own TCP port rules.
#include <gtest/gtest.h>

#include <string>

#include "testkit/recogniser_test_support.h"
#include "tacacs_inspector.h"

namespace zorv::testing {
namespace {

// A header (version, type, sequence, flags, session 0x01020304, body
// length) and `body` bytes after it.
std::string Packet(uint8_t version, uint8_t type, uint8_t seq, uint8_t flags, uint32_t length, size_t body) {
  std::string s;
  for (uint8_t b : {version, type, seq, flags, uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{4}})
    s += static_cast<char>(b);
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((length >> shift) & 0xFF);
  return s + std::string(body, '\x9c');
}

class TacacsTest : public ::testing::Test {
 protected:
  PortRuleRig<TacacsInspector> rig{&TacacsInspector::InitPlugin};
};

TEST_F(TacacsTest, SessionStartsOnBothPorts) {
  for (uint16_t port : {49, 65}) {
    ExpectFirstPieces(6, port,
                      {
                          {"authentication start", Packet(0xc0, 1, 1, 0, 40, 40), kDone, "IP TCP TACACS"},
                          {"minor version 1", Packet(0xc1, 1, 1, 0, 40, 40), kDone, "IP TCP TACACS"},
                          {"authorisation, unencrypted", Packet(0xc0, 2, 1, 1, 30, 30), kDone, "IP TCP TACACS"},
                          {"accounting, single connection", Packet(0xc0, 3, 1, 4, 30, 30), kDone, "IP TCP TACACS"},
                          {"header alone", Packet(0xc0, 1, 1, 0, 40, 0), kDone, "IP TCP TACACS"},
                          {"smallest start body", Packet(0xc0, 1, 1, 0, 8, 8), kDone, "IP TCP TACACS"},
                          // The header alone decides: any body length is taken.
                          {"zero body length", Packet(0xc0, 1, 1, 0, 0, 8), kDone, "IP TCP TACACS"},
                          {"authentication body of 7", Packet(0xc0, 1, 1, 0, 7, 7), kDone, "IP TCP TACACS"},
                          {"accounting body of 8", Packet(0xc0, 3, 1, 0, 8, 8), kDone, "IP TCP TACACS"},
                          {"a body length beyond the segment", Packet(0xc0, 2, 1, 0, 0xffffffff, 4), kDone,
                           "IP TCP TACACS"},
                      });
  }
}

TEST_F(TacacsTest, OtherOpeningsAreRefused) {
  ExpectFirstPieces(6, 49,
                    {
                        {"sequence 2", Packet(0xc1, 1, 2, 0, 40, 40), kNoMatch, "IP TCP"},
                        {"major version 0xB", Packet(0xb0, 1, 1, 0, 40, 40), kNoMatch, "IP TCP"},
                        {"minor version 2", Packet(0xc2, 1, 1, 0, 40, 40), kNoMatch, "IP TCP"},
                        {"type 0", Packet(0xc0, 0, 1, 0, 40, 40), kNoMatch, "IP TCP"},
                        {"type 4", Packet(0xc0, 4, 1, 0, 40, 40), kNoMatch, "IP TCP"},
                        {"flag 0x02", Packet(0xc0, 1, 1, 2, 40, 40), kNoMatch, "IP TCP"},
                        {"flag 0x80", Packet(0xc0, 1, 1, 0x80, 40, 40), kNoMatch, "IP TCP"},
                        {"eleven bytes", Packet(0xc0, 1, 1, 0, 40, 0).substr(0, 11), kNoMatch, "IP TCP"},
                    });
  ExpectFirstPieces(6, 4949, {{"another port", Packet(0xc0, 1, 1, 0, 40, 40), kNoMatch, "IP TCP"}});
}

TEST_F(TacacsTest, TheServerDoesNotOpenASession) {
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 49);
  w->Send(1, Packet(0xc0, 1, 1, 0, 40, 40));
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP");
}

TEST_F(TacacsTest, ARefusalSetsTheCurrentNameBack) {
  EXPECT_FALSE(CurrentSurvivesRefusal(6, 49, Packet(0xc0, 1, 2, 0, 40, 40), rig.own()->protocol_id()));
}

TEST_F(TacacsTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig, 2u); }

}  // namespace
}  // namespace zorv::testing
