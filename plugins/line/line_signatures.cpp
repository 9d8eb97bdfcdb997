// The payload heuristics: each judges one packet from its first bytes, its
// size, its direction and the packet counts of both directions.
#include "line_inspector.h"


namespace zorv {

namespace {

constexpr char kCallRequest[] = "\xA7\xD7\x01\x82";
constexpr char kCallAnswer[] = "\xA7\xD7\x01\x82\xBA\x46";
constexpr char kTcpHello[] = "\x80\x02\x00";
constexpr char kTcpSecond[] = "\x78\xBB\xDF\xA2\x51";
constexpr char kTcpAnswer[] = "\x80\x02\x00\x04\x01\x00";
constexpr uint16_t kTcpHelloValues[] = {0x0100, 0x0104, 0x0600};

// A packet form: its exact size and its first bytes.
struct SizedForm {
  uint64_t size;
  const char* bytes;
  uint64_t n;
};
constexpr SizedForm kMediaHellos[] = {{73, "\xB6\x01\x00\x45", 4}, {16, "\xB6\x09\x00\x0C", 4}};
constexpr SizedForm kMediaAnswers[] = {{34, "\xB6\x02\x00\x05", 4}, {23, "\xB6\x0A\x00\x13", 4}};
constexpr SizedForm kFixedHellos[] = {{85, "\x5D\x00\x00\x51", 4}, {69, "\x59\x00\x00\x41", 4}};
constexpr SizedForm kFixedAnswer = {101, "\x59\x00\x00\x61", 4};

bool Matches(const LinePacket& p, const SizedForm& form) {
  return p.size == form.size && p.Equals(0, form.bytes, form.n);
}
template <uint64_t N>
bool MatchesAny(const LinePacket& p, const SizedForm (&forms)[N]) {
  for (const SizedForm& form : forms)
    if (Matches(p, form)) return true;
  return false;
}

bool IsCallRequest(const LinePacket& p) {
  return p.direction == 0 && p.size >= 5 && p.Equals(0, kCallRequest, 4) && p.At(4) >= '0' && p.At(4) <= '9';
}

}  // namespace

LineVerdict JudgeCallUdp(const LinePacket& p) {
  if (p.mine == 1 && p.theirs == 0) return IsCallRequest(p) ? LineVerdict::Wait : LineVerdict::Refuse;
  if (p.mine == 2 && p.theirs == 0) return IsCallRequest(p) ? LineVerdict::LineCall : LineVerdict::Refuse;
  if (p.mine == 1 && p.theirs == 1)
    return p.direction == 1 && p.size >= 6 && p.Equals(0, kCallAnswer, 6) ? LineVerdict::LineCall
                                                                           : LineVerdict::Refuse;
  return LineVerdict::Refuse;
}

LineVerdict JudgeMediaUdp(const LinePacket& p) {
  if (p.size < 4 || p.At(0) != 0xB6) return LineVerdict::Refuse;
  if (p.direction == 0 && p.mine <= 2 && p.theirs == 0)
    return MatchesAny(p, kMediaHellos) ? LineVerdict::Wait : LineVerdict::Refuse;
  if (p.direction == 1 && p.mine == 1 && p.theirs <= 2 && MatchesAny(p, kMediaAnswers))
    return LineVerdict::LineMediaCall;
  return LineVerdict::Refuse;
}

LineVerdict JudgeRtpUdp(const LinePacket& p) {
  // Byte 7 reads as 0 when it is not buffered.
  if (p.size < 8 || !p.Equals(0, "\x80\x78", 2) || !p.Equals(4, "\x00\x00", 2) || (p.At(7) & 0x3F) != 0)
    return LineVerdict::Refuse;
  return p.mine + p.theirs < 2 ? LineVerdict::Wait : LineVerdict::LineMedia;
}

LineVerdict JudgeTcpHello(const LinePacket& p) {
  if (p.mine == 1 && p.theirs == 0) {
    if (p.direction != 0 || p.size < 5 || !p.Equals(0, kTcpHello, 3)) return LineVerdict::Refuse;
    const uint16_t value = static_cast<uint16_t>((p.At(3) << 8) | p.At(4));
    for (uint16_t v : kTcpHelloValues)
      if (value == v) return LineVerdict::Wait;
    return LineVerdict::Refuse;
  }
  if (p.mine == 2 && p.theirs == 0)
    return p.direction == 0 && p.size >= 5 && p.Equals(0, kTcpSecond, 5) ? LineVerdict::Line : LineVerdict::Refuse;
  if (p.mine == 1 && p.theirs == 1)
    return p.direction == 1 && p.size >= 6 && p.Equals(0, kTcpAnswer, 6) ? LineVerdict::Line : LineVerdict::Refuse;
  return LineVerdict::Refuse;
}

LineVerdict JudgeTcpFixed(const LinePacket& p) {
  if (p.mine == 1 && p.theirs == 0)
    return p.direction == 0 && MatchesAny(p, kFixedHellos) ? LineVerdict::Wait : LineVerdict::Refuse;
  if (p.mine == 1 && p.theirs == 1)
    return p.direction == 1 && Matches(p, kFixedAnswer) ? LineVerdict::Line : LineVerdict::Refuse;
  return LineVerdict::Refuse;
}

LineCallEvent ReadCallEvent(const LinePacket& p) {
  if (p.size < 4) return LineCallEvent::None;
  const uint8_t kind = p.At(1);
  if (kind == 6 || (kind >= 10 && kind <= 14)) return LineCallEvent::Success;
  if (kind == 7) return LineCallEvent::Ringing;
  return LineCallEvent::None;
}

}  // namespace zorv
