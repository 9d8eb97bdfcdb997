// The walk over RTCP compound packets and its SRTCP test.
#include <gtest/gtest.h>

#include <vector>

#include "rtcp_compound.h"
#include "zorv/flow_buffer.h"

namespace zorv {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Packet(uint8_t type, const Bytes& body, uint8_t first = 0x80) {
  Bytes b{first, type, static_cast<uint8_t>((body.size() / 4) >> 8), static_cast<uint8_t>(body.size() / 4)};
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Noise(size_t n) {
  Bytes b(n);
  uint32_t x = 12345;
  for (auto& v : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<uint8_t>(x >> 11);
  }
  return b;
}

CompoundKind Walk(const Bytes& bytes, uint8_t threshold = kSrtcpEntropy) {
  FlowBuffer b;
  if (!bytes.empty()) EXPECT_TRUE(b.Append(bytes.data(), bytes.size()));
  return WalkCompound(b, b.Begin(), b.End(), threshold);
}

TEST(RtcpCompound, WellFormedChainsAreRtcp) {
  const Bytes zeros(24, 0);
  const Bytes ssrc{0x9A, 0x3C, 0x51, 0xE7};
  struct {
    const char* what;
    Bytes bytes;
    CompoundKind kind;
  } const cases[] = {
      {"empty receiver report", Packet(201, ssrc), CompoundKind::kRtcp},
      {"header only", Packet(201, {}), CompoundKind::kRtcp},
      {"sender report and bye", Cat({Packet(200, zeros), Packet(203, ssrc)}), CompoundKind::kRtcp},
      {"types 192 and 209", Cat({Packet(192, ssrc), Packet(209, ssrc)}), CompoundKind::kRtcp},
      {"type 191", Packet(191, ssrc), CompoundKind::kNone},
      {"type 210 second", Cat({Packet(200, zeros), Packet(210, ssrc)}), CompoundKind::kNone},
      {"version 1", Packet(201, ssrc, 0x40), CompoundKind::kNone},
      {"length past the end", Cat({Packet(200, zeros), Bytes{0x80, 0xCA, 0x00, 0x09}}), CompoundKind::kNone},
      {"3 bytes left over", Cat({Packet(200, zeros), Bytes{0x80, 0xCA, 0x00}}), CompoundKind::kNone},
      {"4 bytes left over", Cat({Packet(200, zeros), Bytes{0x80, 0xCA, 0x00, 0x00}}), CompoundKind::kRtcp},
      {"fewer than 4 bytes", Bytes{0x80, 0xC9, 0x00}, CompoundKind::kNone},
      {"nothing", Bytes{}, CompoundKind::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(Walk(c.bytes), c.kind) << c.what;
}

TEST(RtcpCompound, RandomBytesAfterTheFirstHeaderAreSrtcp) {
  // The encrypted rest of the first packet is enough: the trailer after it
  // is never walked.
  EXPECT_EQ(Walk(Cat({Packet(201, Noise(40)), Noise(14)})), CompoundKind::kSrtcp);
  // A short window is not scored: it is walked on, here into noise.
  EXPECT_EQ(Walk(Cat({Packet(201, Noise(12)), Noise(14)})), CompoundKind::kNone);
  // Plain reports with their zero counts stay RTCP, whatever the threshold.
  EXPECT_EQ(Walk(Packet(200, Bytes(48, 0)), kSrtcpEntropyRelayPorts), CompoundKind::kRtcp);
}

TEST(RtcpCompound, ThresholdIsInclusive) {
  // 20 values twice each: a middling score.
  Bytes body(40);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>((i % 20) * 13);
  const Bytes bytes = Packet(201, body);
  FlowBuffer b;
  ASSERT_TRUE(b.Append(bytes.data(), bytes.size()));
  const uint8_t score = b.Entropy(4, bytes.size());
  ASSERT_GT(score, 1);
  ASSERT_LT(score, 255);
  EXPECT_EQ(WalkCompound(b, 0, b.End(), score), CompoundKind::kSrtcp);
  EXPECT_EQ(WalkCompound(b, 0, b.End(), static_cast<uint8_t>(score + 1)), CompoundKind::kRtcp);
}

}  // namespace
}  // namespace zorv
