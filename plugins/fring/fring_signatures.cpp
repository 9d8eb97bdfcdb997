// The payload tests: the TCP opening message, the UDP probes and media
// messages, and the two template URLs.
#include "fring_inspector.h"

namespace zorv {

namespace {

constexpr uint64_t kTcpOpeningSize = 27;
constexpr uint32_t kTcpOpening = 0x01000502;
constexpr uint64_t kAnnounceSize = 58;
constexpr uint64_t kMediaSize = 134;
constexpr uint64_t kLongestProbe = 17;

constexpr char kTemplatePrefix[] = "/skypePTT/template/";
constexpr uint64_t kTemplateAt = sizeof kTemplatePrefix - 1;  // 19
constexpr uint64_t kShortestTemplateUrl = 77;
constexpr char kServerList[] = "genGetPCServerA11.xml?imeiPar=";
constexpr char kVersion[] = "&versionPar=";
constexpr uint64_t kVersionAt = 64;
constexpr char kRegistration[] = "regUserReqEnE.xml?data=";

bool Starts(const PacketView& p, const char* two) { return p.Equals(0, two, 2); }

// The n bytes at a and at b are buffered and equal.
bool SameBytes(const FlowBuffer& x, uint64_t a, const FlowBuffer& y, uint64_t b, uint64_t n) {
  uint8_t bytes[kLongestProbe];
  if (n > sizeof bytes || !x.Copy(bytes, a, n)) return false;
  return y.Compare(b, bytes, n) == 0;
}

// "EL" from the responder: the same length as the opener's last datagram
// and the same bytes after the tag.
FringVerdict EchoTest(const PacketView& p, const FlowBuffer& other) {
  const uint64_t other_start = other.read_position < other.Begin() ? other.Begin() : other.read_position;
  if (other_start > other.End() || other.End() - other_start != p.size) return FringVerdict::Refuse;
  return SameBytes(*p.data, p.start + 2, other, other_start + 2, p.size - 2) ? FringVerdict::FringMedia
                                                                               : FringVerdict::Refuse;
}

// "PL" as the direction's second datagram: it repeats the kept first one.
FringVerdict RepeatTest(const PacketView& p, const FlowBuffer& mine) {
  const uint64_t kept = mine.Size();
  // At least the kept datagram and this one: with this one alone it would
  // only be compared with itself.
  if (kept < 2 * p.size || kept % p.size != 0) return FringVerdict::Refuse;
  const uint64_t begin = mine.Begin();
  return SameBytes(mine, begin, mine, begin + kept - p.size, p.size) ? FringVerdict::FringMedia
                                                                      : FringVerdict::Refuse;
}

}  // namespace

FringVerdict JudgeFringTcp(const PacketView& p) {
  return p.size == kTcpOpeningSize && p.direction == 0 && p.GetUInt32(0) == kTcpOpening ? FringVerdict::Fring
                                                                                          : FringVerdict::Refuse;
}

FringVerdict JudgeFringUdp(const PacketView& p, const FlowBuffer& mine, const FlowBuffer& other) {
  if (!p.data || p.size == 0) return FringVerdict::Refuse;
  const uint8_t first = p.At(0);
  if (first != 'P' && first != 'E' && first != 'A') return FringVerdict::Refuse;
  switch (p.size) {
    case 1:
      return p.mine == 1 && ((p.direction == 0 && first == 'P') || (p.direction == 1 && first == 'E'))
                 ? FringVerdict::Wait
                 : FringVerdict::Refuse;
    case 2:
      return p.mine == 1 && p.direction == 0 && Starts(p, "PP") ? FringVerdict::Wait : FringVerdict::Refuse;
    case kAnnounceSize:
      return p.mine >= 2 && first == 'A' && p.At(6) == 0x04 ? FringVerdict::FringMedia : FringVerdict::Refuse;
    case kMediaSize:
      return p.direction == 0 && (Starts(p, "\x41\x98") || Starts(p, "\x41\x18")) && p.At(6) == 0x3C
                 ? FringVerdict::FringMedia
                 : FringVerdict::Refuse;
    default:
      break;
  }
  if (p.mine > 2 || p.size > kLongestProbe) return FringVerdict::Refuse;
  if (p.direction == 1 && Starts(p, "EL")) return EchoTest(p, other);
  if (Starts(p, "PL")) {
    if (p.mine == 1) return FringVerdict::Keep;
    return RepeatTest(p, mine);
  }
  return FringVerdict::Refuse;
}

FringVerdict JudgeTemplateUrl(const FlowString& url) {
  if (url.length < kShortestTemplateUrl) return FringVerdict::Refuse;
  if (url.Compare(kTemplateAt, kServerList, sizeof kServerList - 1) == 0 &&
      url.Compare(kVersionAt, kVersion, sizeof kVersion - 1) == 0)
    return FringVerdict::Fring;
  if (url.Compare(kTemplateAt, kRegistration, sizeof kRegistration - 1) == 0) return FringVerdict::Fring;
  return FringVerdict::Refuse;
}

}  // namespace zorv
