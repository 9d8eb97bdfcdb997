// The CTCP DCC offer: "SEND file address port [size]", "RECV ...", or
// "CHAT chat address port".  The address is the 32-bit IPv4 number in
// decimal or an IPv6 text.  Every argument must end inside the offer: a
// quoted name without its closing quote and blank, or a last argument
// without its blank, refuses the offer rather than reach past it.
#include "irc_inspector.h"

#include "framework/address_text.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_helpers.h"

namespace zorv {

namespace {

constexpr const char* kTypes[] = {"SEND", "CHAT", "RECV"};
constexpr uint64_t kMinType = 4;
constexpr uint64_t kMaxType = 7;
// "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255" is the longest text.
constexpr uint64_t kMaxIpv6Text = 45;

bool IsDccType(const FlowBuffer& b, uint64_t from, uint64_t to) {
  if (to - from < kMinType || to - from > kMaxType) return false;
  for (const char* type : kTypes)
    if (b.Compare(to - kMinType, type, kMinType) == 0) return true;
  return false;
}

// Where the argument at `from` ends (its closing blank) and the name it
// holds; false when it does not end before `to`.
bool ReadNameArgument(const FlowBuffer& b, uint64_t from, uint64_t to, uint64_t* end, uint64_t* name_start,
                      uint64_t* name_end) {
  if (b.At(from) != '"') {
    const uint64_t blank = b.Find(from, static_cast<uint8_t>(' '), to);
    if (blank >= to) return false;
    *end = blank;
    *name_start = from;
    *name_end = blank;
    return true;
  }
  for (uint64_t pos = from + 1; pos < to;) {
    const uint64_t quote = b.Find(pos, static_cast<uint8_t>('"'), to);
    if (quote + 1 >= to) return false;
    if (b.At(quote + 1) == ' ') {
      *end = quote + 1;
      *name_start = from + 1;
      *name_end = quote;
      return true;
    }
    pos = quote + 1;
  }
  return false;
}

bool ReadAddress(const FlowBuffer& b, uint64_t from, uint64_t to, IpAddr* out) {
  if (b.Find(from, static_cast<uint8_t>(':'), to) < to) {
    char text[kMaxIpv6Text];
    if (to - from > sizeof text || !b.Copy(text, from, to - from)) return false;
    return ParseIpv6Address(*out, text, to - from) && !out->IsUnspecified();
  }
  uint32_t value = 0;
  if (!ParseFlowUnsigned<uint32_t>(b, 10, from, to, &value, 0xFFFFFFFFu) || value == 0) return false;
  *out = IpAddr(0, value);
  return true;
}

}  // namespace

DccOffer ParseDccOffer(const FlowBuffer& b, uint64_t from, uint64_t to) {
  DccOffer offer;
  if (from >= to) return offer;
  const uint64_t type_end = b.Find(from, static_cast<uint8_t>(' '), to);
  if (type_end >= to || !IsDccType(b, from, type_end)) return offer;
  const uint8_t last = b.At(type_end - 1);
  const bool with_file = last == 'D' || last == 'V';

  const uint64_t first = type_end + 1;
  uint64_t first_end = 0, name_start = 0, name_end = 0;
  if (first >= to || !ReadNameArgument(b, first, to, &first_end, &name_start, &name_end)) return offer;
  if (with_file && name_end > name_start) {
    offer.has_file = true;
    offer.file_start = name_start;
    offer.file_end = name_end;
  }

  const uint64_t address = first_end + 1;
  if (address >= to) return offer;
  const uint64_t address_end = b.Find(address, static_cast<uint8_t>(' '), to);
  if (address_end >= to || !ReadAddress(b, address, address_end, &offer.address)) return offer;

  const uint64_t port = address_end + 1;
  uint32_t value = 0;
  if (port >= to || !ParseFlowUnsigned<uint32_t>(b, 10, port, to, &value, 0xFFFFFFFFu) || value == 0 ||
      value > 0xFFFF)
    return offer;
  offer.port = static_cast<uint16_t>(value);
  offer.accepted = true;
  return offer;
}

}  // namespace zorv
