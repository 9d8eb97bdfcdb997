#include "sdp_lines.h"

#include "framework/address_text.h"

namespace zorv {
namespace sip {

namespace {

constexpr std::string_view::size_type kNone = std::string_view::npos;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Leading decimal digits of the text, at most max; false without a digit
// or above max.
bool LeadingNumber(std::string_view text, uint64_t max, uint64_t& out) {
  out = 0;
  uint64_t i = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    out = out * 10 + static_cast<uint64_t>(text[i] - '0');
    if (out > max) return false;
  }
  return i > 0;
}

// Every character a decimal digit, at most max.
bool WholeNumber(std::string_view text, uint64_t max, uint64_t& out) {
  if (text.empty() || text.size() > 20) return false;
  for (char c : text)
    if (!IsDigit(c)) return false;
  return LeadingNumber(text, max, out);
}

bool IsMulticast(const IpAddr& a, bool v6) {
  if (v6) return (a.hi >> 56) == 0xFF;
  return a.IsV4() && (a.V4() >> 28) == 0xE;
}

// The space-separated token `index` (0-based) of the text; false when the
// text has fewer.
bool Token(std::string_view text, int index, std::string_view& out) {
  std::string_view::size_type start = 0;
  for (int i = 0; i < index; ++i) {
    std::string_view::size_type space = text.find(' ', start);
    if (space == kNone) return false;
    start = space + 1;
  }
  if (start > text.size()) return false;
  std::string_view::size_type end = text.find(' ', start);
  out = text.substr(start, end == kNone ? kNone : end - start);
  return !out.empty();
}

}  // namespace

bool ParseDottedQuad(std::string_view text, IpAddr& out) {
  out = IpAddr();
  uint32_t value = 0;
  std::string_view::size_type pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    std::string_view::size_type start = pos;
    uint32_t n = 0;
    while (pos < text.size() && IsDigit(text[pos]) && pos - start < 3) n = n * 10 + static_cast<uint32_t>(text[pos++] - '0');
    if (pos == start || n > 255) return false;
    value = (value << 8) | n;
  }
  if (pos != text.size()) return false;
  out = IpAddr(0, value);
  return true;
}

bool ParseMediaLine(std::string_view value, SdpMediaLine& out) {
  out = SdpMediaLine();
  const auto first = value.find(' ');
  if (first == kNone) return false;
  const auto second = value.find(' ', first + 1);
  if (second == kNone) return false;
  const auto third = value.find(' ', second + 1);
  if (third == kNone) return false;
  uint64_t port = 0;
  if (!LeadingNumber(value.substr(first + 1, second - first - 1), 0xFFFF, port) || port == 0) return false;
  out.name = value.substr(0, first);
  out.port = static_cast<uint16_t>(port);
  out.transport = value.substr(second + 1, third - second - 1);
  return true;
}

bool ParseConnectionLine(std::string_view value, IpAddr& first, IpAddr& last) {
  first = last = IpAddr();
  if (value.size() < 8) return false;
  const bool v4 = value.substr(0, 7) == "IN IP4 ";
  const bool v6 = value.substr(0, 7) == "IN IP6 ";
  if (!v4 && !v6) return false;
  const std::string_view rest = value.substr(7);
  const auto slash = rest.find('/');
  const std::string_view text = rest.substr(0, slash);
  if (text.empty()) return false;
  IpAddr address;
  if (v4) {
    if (!ParseDottedQuad(text, address)) return false;
  } else {
    // Any IPv6 literal: global, unique-local (fd..), link-local (fe80..)
    // and multicast (ff..) texts alike.
    if (!ParseIpv6Address(address, text.data(), text.size())) return false;
  }
  first = last = address;
  if (!IsMulticast(address, v6) || slash == kNone) return true;
  std::string_view after = rest.substr(slash + 1);
  if (v4) {
    // The TTL, then the optional count.
    const auto second = after.find('/');
    if (second == kNone) return true;
    after = after.substr(second + 1);
  }
  if (after.empty()) return true;
  uint64_t count = 0;
  if (!LeadingNumber(after, 0xFFFFFFFFu, count) || count == 0) return false;
  const uint64_t span = count - 1;
  if (v4) {
    if (address.V4() > 0xFFFFFFFFu - span) return false;
    last = IpAddr(0, address.lo + span);
  } else {
    if (address.lo > ~uint64_t{0} - span) return false;
    last = IpAddr(address.hi, address.lo + span);
  }
  if (!IsMulticast(last, v6)) {
    first = last = IpAddr();
    return false;
  }
  return true;
}

bool IsCandidateLine(std::string_view value) { return value.substr(0, 10) == "candidate:"; }

bool ParseCandidateLine(std::string_view value, SdpCandidate& out) {
  out = SdpCandidate();
  if (!IsCandidateLine(value)) return false;
  const std::string_view fields = value.substr(10);
  std::string_view component, transport, address, port;
  IpAddr ip;
  std::string_view t5, t6;
  if (!Token(fields, 1, component) || !Token(fields, 4, t5) || !Token(fields, 5, t6)) return false;
  if (ParseDottedQuad(t5, ip)) {
    address = t5;
    if (!Token(fields, 2, transport)) return false;
    port = t6;
  } else if (ParseDottedQuad(t6, ip)) {
    address = t6;
    if (!Token(fields, 3, transport) || !Token(fields, 6, port)) return false;
  } else {
    return false;
  }
  uint64_t n = 0;
  if (!LeadingNumber(component, 0xFFFF, n)) return false;
  out.component = static_cast<uint16_t>(n);
  if (transport.size() < 3) return false;
  const std::string_view t = transport.substr(0, 3);
  if (t == "UDP" || t == "udp") {
    out.transport = 17;
  } else if (t == "TCP" || t == "tcp") {
    out.transport = 6;
  } else {
    return false;
  }
  if (!WholeNumber(port, 0xFFFF, n) || n == 0) return false;
  out.port = static_cast<uint16_t>(n);
  out.address = ip;
  return true;
}

SdpTransport TransportOf(std::string_view token) {
  if (token.substr(0, 3) == "RTP") {
    if (token.size() >= 5 && token.substr(4, 4) == "SAVP") return SdpTransport::kSrtp;
    return SdpTransport::kRtp;
  }
  if (token.substr(0, 7) == "TCP/TLS") return SdpTransport::kSsl;
  if (token.substr(0, 3) == "TCP") return SdpTransport::kTcp;
  return SdpTransport::kUdp;
}

}  // namespace sip
}  // namespace zorv
