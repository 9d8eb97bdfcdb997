#include "vagaa_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {

namespace {

using V = VagaaInspector;
constexpr auto kPush = ServiceCallOf<V, &V::AppendProtocolId>;

// Sizes of a TCP connection's packets.
constexpr uint64_t kFirstClientSizes[] = {227, 110};
constexpr uint64_t kLaterClientSizes[] = {14, 26, 52, 115};
constexpr uint64_t kServerSizeLow = 170;
constexpr uint64_t kServerSizeHigh = 181;
constexpr uint64_t kServerShortSize = 34;

template <size_t N>
bool OneOf(uint64_t value, const uint64_t (&set)[N]) {
  for (uint64_t v : set)
    if (v == value) return true;
  return false;
}

// The message table of datagrams opened by 0xFF and a code of 1 to 17: per
// direction the required length (0: not sent that way) and whether bytes 2
// and 3 must be zero.
struct CodeRule {
  uint16_t length;
  bool zero_check;
};
struct CodeRow {
  CodeRule by_direction[2];
};
constexpr uint8_t kCodeMarker = 0xFF;
constexpr CodeRow kCodes[] = {
    /* 1 */ {{{10, true}, {0, false}}},
    /* 2 */ {{{0, false}, {14, true}}},
    /* 3 */ {{{16, false}, {4, false}}},
    /* 4 */ {{{0, false}, {4, false}}},
    /* 5 */ {{{16, false}, {0, false}}},
    /* 6 */ {{{0, false}, {20, false}}},
    /* 7 */ {{{0, false}, {4, false}}},
    /* 8 */ {{{22, true}, {0, false}}},
    /* 9 */ {{{0, false}, {4, true}}},
    /* 10 */ {{{4, true}, {8, false}}},
    /* 11 */ {{{4, false}, {0, false}}},
    /* 12 */ {{{0, false}, {0, false}}},
    /* 13 */ {{{512, false}, {512, false}}},
    /* 14 */ {{{12, false}, {0, false}}},
    /* 15 */ {{{0, false}, {0, false}}},
    /* 16 */ {{{4, true}, {0, false}}},
    /* 17 */ {{{0, false}, {12, false}}},
};
constexpr uint8_t kLastCode = sizeof kCodes / sizeof kCodes[0];

// Datagrams opened by 0x77: two client requests of fixed size and a
// server answer of 20 bytes plus 17 per entry (count at offset 18).
constexpr uint8_t kListMarker = 0x77;
constexpr uint8_t kListRequestA = 0xF0;
constexpr uint64_t kListRequestASize = 148;
constexpr uint8_t kListRequestB = 0xF1;
constexpr uint64_t kListRequestBSize = 18;
constexpr uint8_t kListAnswer = 0xF9;
constexpr uint64_t kListAnswerHeader = 20;
constexpr uint64_t kListCountOffset = 18;
constexpr uint64_t kListEntrySize = 17;

constexpr char kMarkerClient[] = "Vagaa ";
constexpr char kMarkerVersion[] = "VG2657-";
constexpr char kMarkerReport[] = "Report Ack = ";

template <size_t N>
bool Begins(const PacketView& p, const char (&text)[N]) {
  return p.Equals(0, text, N - 1);
}

constexpr uint64_t kMinDatagram = 4;

// The first-data tests hold the sizes and markers above.
constexpr bool TcpTestPasses(uint64_t size) {
  return size >= V::kTcpFirstTest.min_bytes && size <= V::kTcpFirstTest.max_bytes;
}
template <size_t N>
constexpr bool AllPass(const uint64_t (&sizes)[N]) {
  for (uint64_t size : sizes)
    if (!TcpTestPasses(size)) return false;
  return true;
}
static_assert(AllPass(kFirstClientSizes) && AllPass(kLaterClientSizes) && TcpTestPasses(kServerShortSize) &&
              TcpTestPasses(kServerSizeLow) && TcpTestPasses(kServerSizeHigh));
constexpr bool UdpTestOpensWith(char c) {
  const uint8_t b = static_cast<uint8_t>(c);
  return (V::kUdpFirstTest.first_byte[b >> 6] >> (b & 63)) & 1;
}
static_assert(V::kUdpFirstTest.min_bytes == kMinDatagram && UdpTestOpensWith(static_cast<char>(kCodeMarker)) &&
              UdpTestOpensWith(static_cast<char>(kListMarker)) && UdpTestOpensWith(kMarkerClient[0]) &&
              UdpTestOpensWith(kMarkerVersion[0]) && UdpTestOpensWith(kMarkerReport[0]));

}  // namespace

// Seven domains were asked for; vagaa.com is the one the service is known
// by, given exact and with its sub-domains.
const ServiceRule<VagaaInspector> VagaaInspector::kServiceRules[] = {
    {StoreHttp | AlsoSubdomains, "Host", "vagaa.com", kPush},
    {StoreHttp, "User-Agent", "Vagaa*", kPush},
    {StoreHttp, "VAGAA-OPERATION", "*", kPush},
    {StoreHttp, "Referer", "http://www.vagaa.com/download.html", kPush},
    ServiceRuleEnd<VagaaInspector>(),
};

uint32_t VagaaInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t VagaaInspector::CheckTcp(const PacketView& p, uint8_t entropy) {
  const uint64_t packets = p.mine + p.theirs;
  bool passes = false;
  if (p.direction == 1) {
    if (packets == 1) return kNoMatch;
    passes = (p.size >= kServerSizeLow && p.size <= kServerSizeHigh) || p.size == kServerShortSize;
  } else if (packets == 1) {
    return entropy >= kMinEntropy && OneOf(p.size, kFirstClientSizes) ? kMoreData : kNoMatch;
  } else {
    passes = OneOf(p.size, kLaterClientSizes);
  }
  if (!passes) return kNoMatch;
  return packets < 2 ? kMoreData : kDone;
}

VagaaInspector::Datagram VagaaInspector::CheckDatagram(const PacketView& p) {
  if (p.size < kMinDatagram) return Datagram::kNoMatch;
  const uint8_t b0 = p.At(0);
  const uint8_t b1 = p.At(1);
  if (b0 == kCodeMarker && b1 >= 1 && b1 <= kLastCode) {
    const CodeRule& rule = kCodes[b1 - 1].by_direction[p.direction & 1];
    if (rule.length == 0 || p.size != rule.length) return Datagram::kNoMatch;
    if (!rule.zero_check) return Datagram::kCandidate;
    return p.At(2) == 0 && p.At(3) == 0 ? Datagram::kMatch : Datagram::kNoMatch;
  }
  if (b0 == kListMarker) {
    switch (b1) {
      case kListRequestA:
        return p.direction == 0 && p.size == kListRequestASize ? Datagram::kCandidate : Datagram::kNoMatch;
      case kListRequestB:
        return p.direction == 0 && p.size == kListRequestBSize ? Datagram::kCandidate : Datagram::kNoMatch;
      case kListAnswer: {
        if (p.direction != 1 || p.size < kListAnswerHeader) return Datagram::kNoMatch;
        const uint64_t count = p.data->GetUInt16LE(p.start + kListCountOffset);
        return p.size == kListAnswerHeader + kListEntrySize * count ? Datagram::kMatch : Datagram::kNoMatch;
      }
      default:
        return Datagram::kNoMatch;
    }
  }
  if (Begins(p, kMarkerClient) || Begins(p, kMarkerVersion) || Begins(p, kMarkerReport)) return Datagram::kMatch;
  return Datagram::kNoMatch;
}

uint32_t VagaaInspector::InspectTcp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView p = ReadNewestPacketView(*conn);
  // Only the connection's first packet is scored, and only when its size
  // is one the client's first packet has: any other is refused whatever
  // its entropy.
  const bool first = p.direction == 0 && p.mine + p.theirs == 1;
  const bool scored = first && OneOf(p.size, kFirstClientSizes);
  const uint8_t entropy = scored ? p.data->Entropy(p.start, p.start + p.size) : 0;
  const uint32_t verdict = CheckTcp(p, entropy);
  if (verdict == kDone) PushProtocolAlways(conn, ProtocolId());
  return verdict;
}

uint32_t VagaaInspector::InspectUdp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView p = ReadNewestPacketView(*conn);
  const Datagram d = CheckDatagram(p);
  if (d == Datagram::kNoMatch) return kNoMatch;
  if (d == Datagram::kCandidate && p.mine + p.theirs < 2) return kMoreData;
  PushProtocolAlways(conn, ProtocolId());
  return kDone;
}

}  // namespace zorv
