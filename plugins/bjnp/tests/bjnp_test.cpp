// The bjnp plug-in against its own UDP and TCP port rules.
#include <gtest/gtest.h>

#include <string>

#include "testkit/recogniser_test_support.h"
#include "bjnp_inspector.h"

namespace zorv::testing {
namespace {

// A header with the magic, device type 1 (printer), command 1 (discover),
// sequence 1, session 0, the four length bytes as given, then the payload.
std::string Packet(const std::string& magic, const std::string& length, const std::string& payload = "") {
  return magic + std::string("\x01\x01\x00\x00\x00\x01\x00\x00", 8) + length + payload;
}

const std::string kZero("\0\0\0\0", 4);
const std::string kFourBigEndian("\0\0\0\x04", 4);
const std::string kFourLittleEndian("\x04\0\0\0", 4);

class BjnpTest : public ::testing::Test {
 protected:
  PortRuleRig<BjnpInspector> rig{&BjnpInspector::InitPlugin};
};

TEST_F(BjnpTest, HeadersOnEveryPortAndTransport) {
  for (uint16_t port : {8611, 8612, 8613, 8614}) {
    for (uint8_t proto : {17, 6}) {
      const char* transport = proto == 6 ? "IP TCP" : "IP UDP";
      ExpectFirstPieces(proto, port,
                        {
                            {"discovery", Packet("BJNP", kZero), kDone, std::string(transport) + " BJNP BJNPDISC"},
                        });
    }
  }
  ExpectFirstPieces(17, 8615, {{"another port", Packet("BJNP", kZero), kNoMatch, "IP UDP"}});
}

TEST_F(BjnpTest, MagicAndLength) {
  ExpectFirstPieces(
      17, 8611,
      {
          {"scanner discovery", Packet("BJNB", kZero), kDone, "IP UDP BJNP BJNPDISC"},
          {"letters in another order", Packet("PJNB", kZero), kDone, "IP UDP BJNP BJNPDISC"},
          {"payload, length little-endian", Packet("BJNP", kFourLittleEndian, "abcd"), kDone, "IP UDP BJNP"},
          // The length is read in one byte order only.
          {"payload, length in network order", Packet("BJNP", kFourBigEndian, "abcd"), kNoMatch, "IP UDP"},
          {"length short of the payload", Packet("BJNP", kFourLittleEndian, "abcde"), kNoMatch, "IP UDP"},
          {"length beyond the payload", Packet("BJNP", kFourLittleEndian, "abc"), kNoMatch, "IP UDP"},
          {"length near 4 GiB, little-endian", Packet("BJNP", std::string("\xf0\xff\xff\xff", 4)), kNoMatch,
           "IP UDP"},
          {"length near 4 GiB", Packet("BJNP", std::string("\xff\xff\xff\xf0", 4)), kNoMatch, "IP UDP"},
          {"another letter", Packet("BJNX", kZero), kNoMatch, "IP UDP"},
          {"small letters", Packet("bjnp", kZero), kNoMatch, "IP UDP"},
          {"fifteen bytes", Packet("BJNP", kZero).substr(0, 15), kNoMatch, "IP UDP"},
      });
}

TEST_F(BjnpTest, DiscoveryKeepsBjnpCurrent) {
  lyx::intrusive_ptr<Wire> w = FlowTo(17, 8612);
  EXPECT_EQ(w->Send(0, Packet("BJNP", kZero)), kDone);
  EXPECT_EQ(w->app_stack.Current(), rig.own()->protocol_id());
}

TEST_F(BjnpTest, ARefusalSetsTheCurrentNameBack) {
  EXPECT_FALSE(CurrentSurvivesRefusal(17, 8611, Packet("BJNX", kZero), rig.own()->protocol_id()));
}

TEST_F(BjnpTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig, 8u); }

}  // namespace
}  // namespace zorv::testing
