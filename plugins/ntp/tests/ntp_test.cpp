// The ntp plug-in against its own UDP port rule.
#include <gtest/gtest.h>

#include <string>

#include "testkit/recogniser_test_support.h"
#include "ntp_inspector.h"

namespace zorv::testing {
namespace {

// A header of `size` bytes: first byte, stratum and poll, then a root delay
// and dispersion, a reference id and four timestamps of non-zero bytes.
std::string Header(uint8_t first, uint8_t stratum, uint8_t poll, size_t size = 48) {
  std::string s(size, '\x5a');
  s[0] = static_cast<char>(first);
  s[1] = static_cast<char>(stratum);
  s[2] = static_cast<char>(poll);
  return s;
}

// All zero but the first byte and the transmit timestamp (bytes 40-47).
std::string ZeroRequest(uint8_t first, size_t size = 48) {
  std::string s(size, '\0');
  s[0] = static_cast<char>(first);
  for (size_t i = 40; i < 48 && i < size; ++i) s[i] = '\x77';
  return s;
}

class NtpTest : public ::testing::Test {
 protected:
  PortRuleRig<NtpInspector> rig{&NtpInspector::InitPlugin};
};

TEST_F(NtpTest, HeadersOfVersionsThreeAndFour) {
  ExpectFirstPieces(kTransportUdp, 123,
                    {
                        {"v3 client, stratum 0, poll 6", Header(0x1b, 0, 6), kDone, "IP UDP NTP"},
                        {"v3 server", Header(0x1c, 2, 6), kDone, "IP UDP NTP"},
                        {"v4 symmetric active", Header(0x21, 3, 10), kDone, "IP UDP NTP"},
                        {"v4 with a MAC", Header(0x23, 2, 6, 68), kDone, "IP UDP NTP"},
                        {"v4 broadcast, poll 17, stratum 16", Header(0x25, 16, 17), kDone, "IP UDP NTP"},
                        {"v3 of 68 bytes, a zero request too long", Header(0x1b, 2, 6, 68), kNoMatch, "IP UDP"},
                        {"v3 mode 7", ZeroRequest(0x1f), kNoMatch, "IP UDP"},
                        {"v4 mode 7", Header(0x27, 2, 6), kNoMatch, "IP UDP"},
                        {"v4 poll 18", Header(0x23, 2, 18), kNoMatch, "IP UDP"},
                        {"v4 stratum 17", Header(0x23, 17, 6), kNoMatch, "IP UDP"},
                        {"v3 mode 0", Header(0x18, 2, 6), kNoMatch, "IP UDP"},
                        {"v3 mode 0 but a zero request", ZeroRequest(0x18), kNoMatch, "IP UDP"},
                        {"v4 poll 18 but a zero request",
                         [] {
                           std::string s = ZeroRequest(0x23);
                           s[2] = 18;
                           return s;
                         }(),
                         kNoMatch, "IP UDP"},
                        {"v4 stratum 20, else zero",
                         [] {
                           std::string s = ZeroRequest(0x23);
                           s[1] = 20;
                           return s;
                         }(),
                         kNoMatch, "IP UDP"},
                    });
}

TEST_F(NtpTest, OtherVersionsOnlyAsZeroRequests) {
  ExpectFirstPieces(kTransportUdp, 123,
                    {
                        {"v1 client zero request", ZeroRequest(0x0b), kDone, "IP UDP NTP"},
                        {"v2 client zero request", ZeroRequest(0x13), kDone, "IP UDP NTP"},
                        {"v0 server zero request", ZeroRequest(0x04), kDone, "IP UDP NTP"},
                        {"v1 client with a stratum", Header(0x0b, 2, 6), kNoMatch, "IP UDP"},
                        {"v1 client, byte 39 set",
                         [] {
                           std::string s = ZeroRequest(0x0b);
                           s[39] = 1;
                           return s;
                         }(),
                         kNoMatch, "IP UDP"},
                        {"v1 zero request of 49 bytes", ZeroRequest(0x0b, 49), kNoMatch, "IP UDP"},
                        {"v2 mode 7 (a monitor list request)", ZeroRequest(0x17), kNoMatch, "IP UDP"},
                        {"v2 mode 0", ZeroRequest(0x10), kNoMatch, "IP UDP"},
                        {"v5", ZeroRequest(0x2b), kNoMatch, "IP UDP"},
                        {"v7", Header(0x3b, 2, 6), kNoMatch, "IP UDP"},
                        {"47 bytes", Header(0x1b, 0, 6, 47), kNoMatch, "IP UDP"},
                    });
}

TEST_F(NtpTest, OnlyAShortDatagramLeavesTheCurrentName) {
  const int32_t ntp = rig.own()->protocol_id();
  EXPECT_TRUE(CurrentSurvivesRefusal(kTransportUdp, 123, Header(0x1b, 0, 6, 47), ntp));
  EXPECT_FALSE(CurrentSurvivesRefusal(kTransportUdp, 123, Header(0x1f, 0, 6), ntp));
}

TEST_F(NtpTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig, 1u); }

}  // namespace
}  // namespace zorv::testing
