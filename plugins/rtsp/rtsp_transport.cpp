#include "rtsp_transport.h"

namespace zorv {

namespace {

constexpr char kProfile[] = "RTP/AVP";
constexpr uint64_t kProfileLength = sizeof(kProfile) - 1;
constexpr char kClientPort[] = "client_port=";
constexpr uint64_t kClientPortLength = sizeof(kClientPort) - 1;

bool BeginsWith(const char* text, uint64_t length, const char* prefix, uint64_t n) {
  if (length < n) return false;
  for (uint64_t i = 0; i < n; ++i)
    if (text[i] != prefix[i]) return false;
  return true;
}

// Decimal digits from *pos up to the first non-digit, at most 65535; moves
// *pos past them.
bool ReadPort(const char* text, uint64_t length, uint64_t* pos, uint16_t* out) {
  uint32_t value = 0;
  uint64_t i = *pos;
  while (i < length && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    if (value > 0xFFFF) return false;
    ++i;
  }
  if (i == *pos) return false;
  *pos = i;
  *out = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

uint8_t ProfileTransport(const char* item, uint64_t length) {
  if (!item || !BeginsWith(item, length, kProfile, kProfileLength)) return 0;
  if (length == kProfileLength) return 17;
  const char* rest = item + kProfileLength;
  const uint64_t left = length - kProfileLength;
  if (BeginsWith(rest, left, "/UDP", 4)) return 17;
  if (BeginsWith(rest, left, "/TCP", 4)) return 6;
  return 0;
}

bool ParsePortPair(const char* text, uint64_t length, uint16_t* first, uint16_t* last) {
  *first = 0;
  *last = 0;
  if (!text) return false;
  uint64_t dash = 0;
  while (dash < length && text[dash] != '-') ++dash;
  uint64_t pos = 0;
  uint16_t a = 0;
  if (!ReadPort(text, dash, &pos, &a) || a == 0) return false;
  uint16_t b = a;
  if (dash < length) {
    pos = dash + 1;
    if (!ReadPort(text, length, &pos, &b) || b == 0) return false;
  }
  *first = a;
  *last = b;
  return true;
}

bool ParseTransport(const char* value, uint64_t length, ClientPorts* out) {
  *out = ClientPorts();
  if (!value) return false;
  uint64_t start = 0;
  uint8_t transport = 0;
  bool first_item = true;
  // Items split at every ';', kept as they are (an item may be empty).
  while (start <= length) {
    uint64_t end = start;
    while (end < length && value[end] != ';') ++end;
    const char* item = value + start;
    const uint64_t n = end - start;
    if (first_item) {
      transport = ProfileTransport(item, n);
      if (transport == 0) return false;
      first_item = false;
    } else if (BeginsWith(item, n, kClientPort, kClientPortLength)) {
      ClientPorts ports;
      if (!ParsePortPair(item + kClientPortLength, n - kClientPortLength, &ports.first, &ports.last)) return false;
      ports.transport = transport;
      *out = ports;
      return true;
    }
    if (end == length) break;
    start = end + 1;
  }
  return false;
}

}  // namespace zorv
