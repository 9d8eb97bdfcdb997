// The data-connection endpoints of PORT, EPRT, 227 and 229.  Every read is
// of buffered bytes only; numbers are bounded as they are read.
#include "ftp_inspector.h"

#include "framework/address_text.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_helpers.h"
#include "framework/learnt_address.h"

namespace zorv {

namespace {

// An address written as text is at most this long (IPv6 with an IPv4 tail).
constexpr uint64_t kMaxAddressText = 45;

bool IsDelimiter(uint8_t c) { return c >= 33 && c <= 126; }

}  // namespace

bool ParseHostPort(const FlowBuffer& b, uint64_t from, IpAddr& address, uint16_t& port) {
  const uint64_t end = b.End();
  uint64_t pos = from < b.Begin() ? b.Begin() : from;
  while (pos < end && !IsDecimalDigit(b.At(pos))) ++pos;
  if (pos >= end) return false;
  uint32_t numbers[6] = {};
  for (int i = 0; i < 6; ++i) {
    // A number is its first three digits; what follows up to the comma
    // is passed over.
    if (!ParseFlowUnsigned<uint32_t>(b, 10, pos, pos + 3, &numbers[i], 0xFFFFFFFFu)) return false;
    if (i == 5) break;
    const uint64_t comma = b.Find(pos, static_cast<uint8_t>(','));
    if (comma >= end || comma + 1 >= end) return false;
    pos = comma + 1;
  }
  // The numbers are not held to 255: a larger one spills into the bits of
  // its neighbour (PORT 10,0,0,261,4,1 names 10.0.1.5), as the servers and
  // clients that write them compute.
  address = IpAddr(0, (numbers[0] << 24) | (numbers[1] << 16) | (numbers[2] << 8) | numbers[3]);
  port = static_cast<uint16_t>((numbers[4] << 8) | numbers[5]);
  return port != 0;
}

bool ParseEprtArgument(const FlowBuffer& b, uint64_t from, IpAddr& address, uint16_t& port) {
  const uint64_t end = b.End();
  if (from < b.Begin() || from >= end) return false;
  const uint8_t d = b.At(from);
  if (!IsDelimiter(d)) return false;
  const uint64_t e1 = b.Find(from + 1, d);
  if (e1 >= end) return false;
  uint32_t family = 0;
  if (!ParseFlowUnsigned<uint32_t>(b, 10, from + 1, e1, &family, 0xFFFFFFFFu)) return false;
  if (family != 1 && family != 2) return false;
  const uint64_t e2 = b.Find(e1 + 1, d);
  const uint64_t text_length = e2 - (e1 + 1);
  if (text_length == 0 || text_length > kMaxAddressText) return false;
  char text[kMaxAddressText + 1] = {};
  if (!b.Copy(text, e1 + 1, text_length)) return false;
  if (!ParseIpAddress(text, address)) return false;
  if (e2 + 1 >= end) return false;
  const uint64_t e3 = b.Find(e2 + 1, d);
  if (e3 >= end) return false;
  uint16_t value = 0;
  if (!ParseFlowUInt16(b, 10, e2 + 1, e3, &value, 65535)) return false;
  port = value;
  return port != 0;
}

bool ParseEpsvPort(const FlowBuffer& b, uint64_t from, uint16_t& port) {
  const uint64_t end = b.End();
  if (from < b.Begin() || from >= end) return false;
  const uint8_t d = b.At(from);
  if (!IsDelimiter(d)) return false;
  const uint64_t second = b.Find(from + 1, d);
  if (second >= end) return false;
  const uint64_t third = b.Find(second + 1, d);
  if (third >= end) return false;
  const uint64_t fourth = b.Find(third + 1, d);
  if (fourth >= end) return false;
  uint16_t value = 0;
  if (!ParseFlowUInt16(b, 10, third + 1, fourth, &value, 65535)) return false;
  port = value;
  return port != 0;
}

bool IsLearnableDataEndpoint(const IpAddr& address, uint16_t port) {
  if (!IsLearnableEndpoint(address, port)) return false;
  if (address.IsV4()) {
    const uint32_t v4 = address.V4();
    return (v4 >> 28) != 0xE && v4 != 0xFFFFFFFFu;  // 224.0.0.0/4, 255.255.255.255
  }
  return (address.hi >> 56) != 0xFF;  // ff00::/8
}

}  // namespace zorv
