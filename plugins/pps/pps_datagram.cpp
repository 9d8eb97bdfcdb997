// The PPS datagram forms and the redirect target of a Location value.
#include "pps_inspector.h"

#include <cstring>

#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"

namespace zorv {

namespace {

constexpr char kTrailer[] = "PPStream\0\0";  // the last ten bytes of form E
constexpr uint64_t kTrailerLength = 10;
constexpr char kScheme[] = "http://";
constexpr uint64_t kSchemeLength = 7;

}  // namespace

bool PPSInspector::IsPpsDatagram(const FlowBuffer& b, uint64_t from, uint64_t n) {
  if (n < 6) return false;
  // The whole datagram in one buffered segment.
  const FlowSegment* s = b.FindSegment(from);
  if (!s || s->end() < from + n) return false;
  auto at = [&](uint64_t i) { return b.At(from + i); };
  const uint16_t l = b.GetUInt16LE(from);
  // A1 and A2: a little-endian length and 'C'.
  if (at(2) == 0x43) {
    if (at(3) == 0 && at(4) == 0 && l >= 7 && l <= n) return true;
    if ((at(3) != 0 || at(4) != 0) && l == n && at(5) == 0xFF) return true;
  }
  // B: the length in the first byte, then 0x80.
  if (n <= 255 && at(0) == n && at(1) == 0x80 && at(3) == at(4)) return true;
  if (n == 24 && at(1) == 0x80 && at(3) == at(4)) {
    if (at(0) == 0x15 && at(12) == at(13) && at(13) == at(14)) return true;  // C1
    if (at(19) == at(20)) return true;                                      // C2
  }
  // D: "Urq".
  if (n == 80 && at(0) == 0x50 && at(1) == 0 && at(2) == 0x55 && at(3) == 0x72 && at(4) == 0x71) return true;
  // E: the trailer.
  if (n >= kTrailerLength && b.Compare(from + n - kTrailerLength, kTrailer, kTrailerLength) == 0) return true;
  // F.
  if ((n == 37 || n == 39) && at(1) == 0x80 && at(3) == at(4) && at(12) == at(13) && at(13) == at(14)) return true;
  // G.
  return n == 33 && at(0) == 0x21 && at(1) == 0 && at(2) == 0x44 && at(4) == 0x17 && at(13) == 0 && at(14) == 0 &&
         at(15) == 1 && at(16) == 0;
}

lyx::string PPSInspector::ExtractRedirectHost(const FlowString& location) {
  const FlowBuffer* b = location.buffer;
  if (!b || location.length < kSchemeLength || b->Compare(location.start, kScheme, kSchemeLength) != 0)
    return lyx::string();
  const uint64_t end = location.start + location.length;
  const uint64_t host_length = std::strlen(kRedirectHost);
  if (b->Find(location.start + kSchemeLength, kRedirectHost, host_length, end) >= end) return lyx::string();
  const uint64_t slash = b->Find(location.start + kSchemeLength, static_cast<uint8_t>('/'), end);
  if (slash >= end || slash <= location.start + kSchemeLength) return lyx::string();
  const uint64_t length = slash - location.start - kSchemeLength;
  if (length > kMaxLearntHost) return lyx::string();
  return FlowString(const_cast<FlowBuffer*>(b), location.start + kSchemeLength, length).ToString();
}

}  // namespace zorv
