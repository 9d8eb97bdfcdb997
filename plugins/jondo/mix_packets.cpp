#include "mix_packets.h"

#include <cstdint>

namespace zorv {

namespace {

constexpr uint8_t kFrameStart[] = {0xFF, 0x00, 0xF0, 0x0F};
constexpr uint8_t kFrameEnd[] = {0xFF, 0x00, 0xE1, 0x1E};
constexpr uint64_t kFrameOverhead = 12;  // start, length and end marker
constexpr uint64_t kFrameMinimum = kFrameOverhead + 1;

constexpr char kXmlStart[] = "<?xml";
constexpr uint64_t kXmlOffset = 2;
constexpr uint64_t kCascadeMinimum = 45;
constexpr uint64_t kSearchFrom = 7;
constexpr uint64_t kSearchEnd = 157;  // one past the last byte searched
constexpr const char* kCascadeMarks[] = {"<MixCascade", "<Organisation>JAP-Team<"};

uint64_t TextLength(const char* s) {
  uint64_t n = 0;
  while (s[n]) ++n;
  return n;
}

}  // namespace

bool IsFramedMixPacket(const PacketView& p) {
  if (p.size < kFrameMinimum) return false;
  if (!p.Equals(0, kFrameStart, sizeof kFrameStart)) return false;
  if (p.GetUInt32(4) != p.size - kFrameOverhead) return false;
  return p.Equals(p.size - sizeof kFrameEnd, kFrameEnd, sizeof kFrameEnd);
}

bool IsCascadeDescription(const PacketView& p) {
  if (p.size < kCascadeMinimum) return false;
  if (p.GetUInt16(0) < p.size) return false;
  if (!p.Equals(kXmlOffset, kXmlStart, sizeof kXmlStart - 1)) return false;
  const uint64_t end = p.size < kSearchEnd ? p.size : kSearchEnd;
  for (const char* mark : kCascadeMarks) {
    const uint64_t n = TextLength(mark);
    for (uint64_t i = kSearchFrom; i + n <= end; ++i)
      if (p.Equals(i, mark, n)) return true;
  }
  return false;
}

}  // namespace zorv
