// The continuity rules of the RTP header, the companion event's payload
// and the setting's values.
#include <gtest/gtest.h>

#include <cstring>

#include "rtcp_companion.h"
#include "rtp_inspector.h"
#include "rtp_stream.h"

namespace zorv::rtp {
namespace {

struct ContinuityCase {
  uint16_t last_seq;
  uint32_t last_ts;
  uint16_t seq;
  uint32_t ts;
  uint32_t ssrc;
  bool continues;
};

TEST(RtpStream, ContinuityFollowsSequenceAndTimestamp) {
  const ContinuityCase cases[] = {
      {10, 100, 11, 260, 7, true},     // one step on, time on
      {10, 100, 12, 100, 7, true},     // two steps, same time
      {10, 100, 14, 260, 7, false},    // four steps with a rising time
      {10, 100, 14, 100, 7, true},     // ... with a time that did not rise
      {10, 100, 9, 260, 7, true},      // a step back, time on
      {10, 100, 11, 50, 7, true},      // a small step passes with either time
      {10, 100, 10, 100, 7, false},    // a repeat is not continuity
      {10, 100, 11, 260, 8, false},    // another source
      {65535, 100, 0, 260, 7, true},   // the plain difference, no wrap
      {0, 100, 65535, 260, 7, false},  // no wrap: a long step forward, time on
  };
  for (const ContinuityCase& c : cases) {
    RtpStreamState s;
    s.Start({c.last_seq, c.last_ts, 7}, 0);
    EXPECT_EQ(s.Continues({c.seq, c.ts, c.ssrc}), c.continues) << c.last_seq << " -> " << c.seq;
  }
}

TEST(RtpStream, AdvanceKeepsTheFirstSource) {
  RtpStreamState s;
  s.Start({10, 100, 7}, 42);
  s.Advance({11, 260, 9});
  EXPECT_EQ(s.packets, 2);
  EXPECT_EQ(s.sequence, 11);
  EXPECT_EQ(s.timestamp, 260u);
  EXPECT_EQ(s.ssrc, 7u);
  EXPECT_EQ(s.entropy_sum, 42);
  EXPECT_TRUE(s.Repeats({11, 260, 1234}));
}

TEST(RtpStream, RtcpTypesThroughTheMarkerBit) {
  for (int type = 200; type <= 204; ++type) EXPECT_TRUE(LooksLikeRtcpType(static_cast<uint8_t>(type)));
  EXPECT_TRUE(LooksLikeRtcpType(72));
  EXPECT_FALSE(LooksLikeRtcpType(0x00));
  EXPECT_FALSE(LooksLikeRtcpType(205));
  EXPECT_FALSE(LooksLikeRtcpType(199));
}

TEST(RtcpCompanion, NamesTheOddNeighbourOfAnEvenPort) {
  const IpAddr host(0, 0x0A000002);
  RtcpCompanion c;
  ASSERT_TRUE(MakeCompanion(host, 6000, 17, false, c));
  EXPECT_EQ(c.endpoint.port, 6001);
  EXPECT_EQ(c.endpoint.address, host);
  EXPECT_EQ(c.srtp, 0);
  ASSERT_TRUE(MakeCompanion(host, 65534, 17, true, c));
  EXPECT_EQ(c.endpoint.port, 65535);
  EXPECT_EQ(c.srtp, 1);
  // No neighbour, or a rule that would read as "any".
  EXPECT_FALSE(MakeCompanion(host, 5005, 17, false, c));
  EXPECT_FALSE(MakeCompanion(host, 65535, 17, false, c));
  EXPECT_FALSE(MakeCompanion(IpAddr(), 6000, 17, false, c));
}

TEST(RtcpCompanion, WireFormRoundTripsAndRefusesOtherSizes) {
  RtcpCompanion c;
  ASSERT_TRUE(MakeCompanion(IpAddr(0x20010db800000000ull, 0x5), 4000, 17, true, c));
  ASSERT_EQ(CompanionWireSize(sizeof c), kCompanionWireSize);
  ASSERT_EQ(CompanionHostSize(kCompanionWireSize), sizeof c);
  uint8_t wire[kCompanionWireSize];
  ASSERT_TRUE(SerializeCompanion(&c, sizeof c, wire, sizeof wire));
  EXPECT_EQ(wire[0], 0x20);
  EXPECT_EQ(wire[15], 0x05);
  EXPECT_EQ(wire[16], 4001 >> 8);
  EXPECT_EQ(wire[17], 4001 & 0xFF);
  EXPECT_EQ(wire[18], 17);
  EXPECT_EQ(wire[19], 1);
  RtcpCompanion back;
  ASSERT_TRUE(DeserializeCompanion(wire, sizeof wire, &back, sizeof back));
  EXPECT_EQ(back.endpoint.address, c.endpoint.address);
  EXPECT_EQ(back.endpoint.port, 4001);
  EXPECT_EQ(back.srtp, 1);

  // Only the value 1 counts as SRTP.
  wire[19] = 2;
  ASSERT_TRUE(DeserializeCompanion(wire, sizeof wire, &back, sizeof back));
  EXPECT_EQ(back.srtp, 0);

  // Short or long payloads and small outputs change nothing.
  EXPECT_EQ(CompanionHostSize(19), 0u);
  EXPECT_EQ(CompanionWireSize(sizeof c - 1), 0u);
  EXPECT_FALSE(DeserializeCompanion(wire, sizeof wire - 1, &back, sizeof back));
  EXPECT_FALSE(DeserializeCompanion(wire, sizeof wire, &back, sizeof back - 1));
  EXPECT_FALSE(SerializeCompanion(&c, sizeof c - 1, wire, sizeof wire));
  EXPECT_FALSE(SerializeCompanion(&c, sizeof c, wire, sizeof wire - 1));
  EXPECT_FALSE(DeserializeCompanion(nullptr, sizeof wire, &back, sizeof back));
}

TEST(RtpSetting, OnlyZeroAndOneAreValid) {
  struct {
    const char* value;
    int32_t parsed;
    bool valid;
  } const cases[] = {{"0", 0, true}, {"1", 1, true}, {"01", 1, true}, {"2", -1, false},
                     {"10", -1, false}, {"-1", -1, false}, {"1x", -1, false}, {"", 0, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(ParseSwitch(c.value), c.parsed) << c.value;
    EXPECT_EQ(RtpInspector::ValidateSetting(kEnableSrtpKey, "0", c.value), c.valid) << c.value;
  }
  EXPECT_FALSE(RtpInspector::ValidateSetting("rtp.other", "0", "1"));
}

}  // namespace
}  // namespace zorv::rtp
