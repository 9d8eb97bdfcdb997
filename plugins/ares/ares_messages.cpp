// The message tests that read one packet: the TCP message types, the
// scrambled header, the 0xE9 datagrams and the record list.
#include "ares_inspector.h"

namespace zorv {
namespace {

constexpr uint8_t kMessageTypes[] = {0x00, 0x09, 0x0C, 0x17, 0x1C, 0x15, 0x1E, 0x22, 0x50, 0x52, 0x51, 0x0E, 0x02,
                                     0x01, 0x05, 0x08, 0x12, 0x25, 0x61, 0x53, 0x07, 0x03, 0x06, 0x04, 0x37};

// The scrambled header: the first bytes descrambled, a short field of
// 1 to 16 bytes at offset 3, the length after it, then the type.
constexpr size_t kScrambledWindow = 22;
constexpr uint64_t kMinScrambled = 7;
constexpr uint8_t kMinShortField = 1;
constexpr uint8_t kMaxShortField = 16;
constexpr uint8_t kFirstScrambledType = 0x3B;
constexpr uint8_t kLastScrambledType = 0x3F;

// The 0xE9 datagrams, by the byte after the marker.
constexpr uint64_t kE9Announce = 27;
constexpr uint64_t kE9Query = 34;
constexpr uint64_t kE9Ping = 3;
constexpr uint64_t kE9Pong = 4;
constexpr uint64_t kE9Short = 7;
constexpr uint64_t kE9RecordSize = 25;
constexpr uint64_t kE9MinRecords = 29;
constexpr uint64_t kE9MaxRecords = 529;
constexpr uint64_t kE9MinResults = 19;
constexpr uint8_t kE9ResultsFull = 0x20;
constexpr uint64_t kE9ResultsLength = 844;

// The record list of 0x03.
constexpr uint64_t kListFixed = 13;
constexpr uint64_t kListRecord = 6;
constexpr uint16_t kListMinFirst = 4;
constexpr uint16_t kListMaxFirst = 60;
constexpr uint16_t kListMaxSecond = 360;

}  // namespace

void DescrambleAres(const uint8_t* in, size_t n, uint8_t* out) {
  uint16_t key = kAresSeed;
  for (size_t i = 0; i < n; ++i) {
    out[i] = static_cast<uint8_t>(in[i] ^ (key >> 8));
    key = NextAresKey(key, in[i]);
  }
}

bool IsAresMessageType(uint8_t type) {
  for (uint8_t t : kMessageTypes)
    if (t == type) return true;
  return false;
}

bool IsAresScrambledHeader(const PacketView& v) {
  if (v.size < kMinScrambled) return false;
  const size_t n = v.size < kScrambledWindow ? static_cast<size_t>(v.size) : kScrambledWindow;
  uint8_t in[kScrambledWindow];
  uint8_t d[kScrambledWindow];
  if (!v.data || !v.data->Copy(in, v.start, n)) return false;
  DescrambleAres(in, n, d);
  const uint8_t a = d[2];
  if (a < kMinShortField || a > kMaxShortField || n < size_t{a} + 6) return false;
  const uint64_t length = d[a + 3] | (uint64_t{d[a + 4]} << 8);
  if (v.size != a + 5 + length) return false;
  return d[a + 5] >= kFirstScrambledType && d[a + 5] <= kLastScrambledType;
}

AresE9Verdict ClassifyAresE9(const PacketView& v) {
  const uint64_t n = v.size;
  const AresE9Verdict once = v.mine <= 1 ? AresE9Verdict::kMatchFirst : AresE9Verdict::kMatch;
  switch (v.At(1)) {
    case 0x50:
    case 0x55:
    case 0x56:
      return n == kE9Announce && v.At(n - 1) == 0 ? once : AresE9Verdict::kNoMatch;
    case 0x51:
      return n >= kE9MinRecords && n <= kE9MaxRecords && n == kE9RecordSize * v.GetUInt16LE(2) + 4
                 ? AresE9Verdict::kMatch
                 : AresE9Verdict::kNoMatch;
    case 0x60:
    case 0x62:
      return n == kE9Query ? once : AresE9Verdict::kNoMatch;
    case 0x61: {
      if (n < kE9MinResults) return AresE9Verdict::kNoMatch;
      const uint8_t c = v.At(18);
      return n == kE9RecordSize * c + kE9MinResults || c == kE9ResultsFull || n == kE9ResultsLength
                 ? AresE9Verdict::kMatch
                 : AresE9Verdict::kNoMatch;
    }
    case 0x92:
      return n == kE9Ping && v.At(2) == 0 ? once : AresE9Verdict::kNoMatch;
    case 0x95:
      return n == kE9Pong ? once : AresE9Verdict::kNoMatch;
    case 0x97:
      return n == kE9Short ? once : AresE9Verdict::kNoMatch;
    default:
      return AresE9Verdict::kNoMatch;
  }
}

bool IsAresRecordList(const PacketView& v) {
  const uint64_t n = v.size;
  if (n < kListFixed) return false;
  const uint64_t a = v.GetUInt16LE(5);
  if (a < kListMinFirst || a > kListMaxFirst || n < a + kListFixed) return false;
  const uint64_t b = v.GetUInt16LE(7 + a);
  if (b > kListMaxSecond || n < a + b + kListFixed) return false;
  const uint64_t c = v.GetUInt16LE(10 + a + b);
  if (n < a + b + c + kListFixed) return false;
  const uint64_t records = v.At(12 + a + b + c);
  return n == a + b + c + kListFixed + kListRecord * records;
}

}  // namespace zorv
