// The byte tests of PD Box and Clubbox connections.
#include "pdbox_inspector.h"

#include "zorv/flow_buffer.h"
#include "zorv/inspector.h"

namespace zorv {

namespace {

// PD Box greetings: the client opens with 08 48 80 and the server echoes
// it, or the client's bytes 3 to 7 are 01 00 00 00 00 and the server
// answers four zero bytes.
constexpr uint8_t kGreetingEcho[] = {0x08, 0x48, 0x80};
constexpr uint8_t kGreetingVersion[] = {0x01, 0x00, 0x00, 0x00, 0x00};
constexpr uint64_t kGreetingVersionOffset = 3;
constexpr uint8_t kGreetingZeros[] = {0x00, 0x00, 0x00, 0x00};

// PD Box handshakes: a short and a long client form, each with its answer.
constexpr uint8_t kShakeShortHead[] = {0x02, 0x02, 0x21};
constexpr uint8_t kShakeShortTail[] = {0x02, 0x00, 0x00};
constexpr uint64_t kShakeShortTailOffset = 5;
constexpr uint8_t kShakeLong[] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr uint8_t kShakeShortAnswer[] = {0x02, 0x02};
constexpr uint8_t kShakeLongAnswer[] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t kShakeLongAnswerKinds[] = {0x0C, 0x04};

// PD Box message headers: 16 bytes (a control message) or 20 (a peer
// transfer), each with the length of what follows at offset 8.
constexpr uint64_t kControlHeader = 16;
constexpr uint64_t kTransferHeader = 20;
constexpr uint16_t kControlMagic = 16;
constexpr uint8_t kControlKind = 4;
constexpr uint8_t kTransferKind = 3;

// Clubbox: the client's hello and the server's, the client's answer to a
// server that spoke first, and the server's data banner.
constexpr uint8_t kClubClientHello[] = {0x00, 0x00, 0x00, 0x01, 0x11};
constexpr uint8_t kClubServerHello[] = {0x00, 0x00, 0x01, 0x03};
constexpr uint8_t kClubClientAnswer[] = {0x00, 0x00, 0x00, 0x01, 0x12};
constexpr char kClubBanner[] = "()$SS_";
constexpr uint64_t kClubBannerKindOffset = 8;
constexpr uint64_t kClubBannerSize = 12;
constexpr char kClubBannerText[] = "_TEX";
constexpr char kClubBannerData[] = "_DAT";

template <size_t N>
bool Has(const PacketView& v, uint64_t at, const uint8_t (&bytes)[N]) {
  return v.Equals(at, bytes, N);
}
template <size_t N>
bool HasText(const PacketView& v, uint64_t at, const char (&text)[N]) {
  return v.Equals(at, text, N - 1);
}

uint16_t Le16(const PacketView& v, uint64_t at) {
  return at <= v.size && v.size - at >= 2 ? v.data->GetUInt16LE(v.start + at) : 0;
}

// The client's first packet, whole and alone, at stream offset 0.
bool ClientFirstIsWhole(const PacketView& client, uint64_t at_least) {
  return client.mine == 1 && client.start == 0 && client.size >= at_least;
}

}  // namespace

uint32_t PdboxInspector::CheckGreeting(const PacketView& mine, const PacketView& client) {
  if (mine.direction == 0) {
    if (mine.mine != 1) return kNoMatch;
    return Has(mine, 0, kGreetingEcho) || Has(mine, kGreetingVersionOffset, kGreetingVersion) ? kMoreData
                                                                                               : kNoMatch;
  }
  if (!ClientFirstIsWhole(client, sizeof kGreetingEcho)) return kNoMatch;
  if (Has(client, 0, kGreetingEcho)) return Has(mine, 0, kGreetingEcho) ? kDone : kNoMatch;
  return Has(mine, 0, kGreetingZeros) ? kDone : kNoMatch;
}

uint32_t PdboxInspector::CheckHandshake(const PacketView& mine, const PacketView& client) {
  if (mine.direction == 0) {
    if (mine.mine != 1) return kNoMatch;
    const bool short_form = Has(mine, 0, kShakeShortHead) && Has(mine, kShakeShortTailOffset, kShakeShortTail);
    return short_form || Has(mine, 0, kShakeLong) ? kMoreData : kNoMatch;
  }
  if (!ClientFirstIsWhole(client, 2)) return kNoMatch;
  if (client.At(1) == 0x02) return Has(mine, 0, kShakeShortAnswer) ? kDone : kNoMatch;
  if (client.At(1) != 0x00 || mine.size < sizeof kShakeLongAnswer + 1) return kNoMatch;
  if (!Has(mine, 0, kShakeLongAnswer)) return kNoMatch;
  const uint8_t kind = mine.At(sizeof kShakeLongAnswer);
  return kind == kShakeLongAnswerKinds[0] || kind == kShakeLongAnswerKinds[1] ? kDone : kNoMatch;
}

uint32_t PdboxInspector::CheckHeader(const PacketView& c) {
  if (c.direction != 0) return kNoMatch;
  if (c.size >= kControlHeader && Le16(c, 0) == kControlMagic && c.At(2) == kControlKind && c.At(3) == c.At(13) &&
      Le16(c, 6) == 0 && Le16(c, 8) == c.size - kControlHeader)
    return kPdbox;
  if (c.size >= kTransferHeader && Le16(c, 0) == 0 && Le16(c, 2) == Le16(c, 14) && c.At(3) == kTransferKind &&
      Le16(c, 6) == 0 && Le16(c, 8) == c.size - kTransferHeader)
    return kPdboxP2p;
  return kNoMatch;
}

uint32_t PdboxInspector::CheckClubbox(const PacketView& v) {
  if (v.mine != 1) return kNoMatch;
  if (v.direction == 0) {
    if (v.theirs == 0 && Has(v, 0, kClubClientHello)) return kMoreData;
    if (v.theirs == 1 && Has(v, 0, kClubServerHello)) return kDone;
    return kNoMatch;
  }
  if (v.theirs == 0 && Has(v, 0, kClubServerHello)) return kMoreData;
  if (v.theirs == 1 && Has(v, 0, kClubClientAnswer)) return kDone;
  if (v.theirs == 0 && v.size >= kClubBannerSize && HasText(v, 0, kClubBanner) &&
      (HasText(v, kClubBannerKindOffset, kClubBannerText) || HasText(v, kClubBannerKindOffset, kClubBannerData)))
    return kDone;
  return kNoMatch;
}

}  // namespace zorv
