// Parsing the texts of custom rules.
#include "zorv/rule_string.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

namespace zorv {
namespace {

// A decimal number of at most `max`, at least one digit, no sign.
bool ParseNumber(const std::string& s, uint32_t max, uint32_t& out) {
  if (s.empty() || s.size() > 10) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > max) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// "a.b.c.d" or "[v6]"; `bits` is 32 or 128.
bool ParseAddress(const std::string& s, IpAddr& out, uint32_t& bits) {
  uint8_t b[16];
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
    std::string inner = s.substr(1, s.size() - 2);
    if (inet_pton(AF_INET6, inner.c_str(), b) != 1) return false;
    out = IpAddr::FromIpv6(b);
    bits = 128;
    return true;
  }
  if (inet_pton(AF_INET, s.c_str(), b) != 1) return false;
  out = IpAddr::FromIpv4(b);
  bits = 32;
  return true;
}

// The last address of the block of `len` leading bits at `a`, and `a`
// cut to the block's start.
void ApplyPrefix(IpAddr& a, IpAddr& last, uint32_t bits, uint32_t len) {
  // Host bits counted from the low end of the 128-bit value.
  uint32_t host = bits - len;
  uint64_t lo_mask = host >= 64 ? ~uint64_t{0} : ((uint64_t{1} << host) - 1);
  uint64_t hi_mask = host > 64 ? (host >= 128 ? ~uint64_t{0} : ((uint64_t{1} << (host - 64)) - 1)) : 0;
  a.lo &= ~lo_mask;
  a.hi &= ~hi_mask;
  last = IpAddr(a.hi | hi_mask, a.lo | lo_mask);
}

bool ParseAddresses(const std::string& s, IpAddr& first, IpAddr& last) {
  uint32_t bits = 0;
  size_t slash = s.find('/');
  if (slash != std::string::npos) {
    uint32_t len = 0;
    if (!ParseAddress(s.substr(0, slash), first, bits) || !ParseNumber(s.substr(slash + 1), bits, len)) return false;
    ApplyPrefix(first, last, bits, len);
    return true;
  }
  size_t dash = s.find(']') != std::string::npos ? s.find("]-") : s.find('-');
  if (dash != std::string::npos) {
    size_t cut = s[dash] == ']' ? dash + 1 : dash;
    uint32_t bits2 = 0;
    if (!ParseAddress(s.substr(0, cut), first, bits) || !ParseAddress(s.substr(cut + 1), last, bits2)) return false;
    return bits == bits2 && first <= last;
  }
  if (!ParseAddress(s, first, bits)) return false;
  last = first;
  return true;
}

bool ParsePorts(const std::string& s, uint16_t& low, uint16_t& high) {
  if (s == "*") {
    low = high = 0;
    return true;
  }
  uint32_t a = 0, b = 0;
  size_t dash = s.find('-');
  if (dash == std::string::npos) {
    if (!ParseNumber(s, 65535, a) || a == 0) return false;
    b = a;
  } else if (!ParseNumber(s.substr(0, dash), 65535, a) || !ParseNumber(s.substr(dash + 1), 65535, b) || a == 0 ||
             a > b) {
    return false;
  }
  low = static_cast<uint16_t>(a);
  high = static_cast<uint16_t>(b);
  return true;
}

bool Visible(char c) { return c > 0x20 && c < 0x7F; }

bool ReportedNameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

// A configuration value of a custom-rule item: empty (no rule) or a text
// that parses as a T, after the protocol it reports when it names one.
template <typename T>
bool ValidateText(const char* value) {
  if (!value) return false;
  if (!*value) return true;
  lyx::string reported;
  const char* rule = SplitReportedProtocol(value, reported);
  T parsed;
  return parsed.Parse(rule);
}

}  // namespace

const char* SplitReportedProtocol(const char* text, lyx::string& reported) {
  reported = lyx::string();
  if (!text) return text;
  size_t n = 0;
  while (n < kMaxReportedName && ReportedNameChar(text[n])) ++n;
  if (n == 0 || text[n] != ' ') return text;
  reported = lyx::string(text, n);
  // Out of memory: the text stays whole, and does not parse as a rule.
  return reported.size() == n ? text + n + 1 : text;
}

bool IpPortRuleString::Parse(const char* text) {
  *this = IpPortRuleString();
  if (!text) return false;
  try {
    std::string s(text);
    for (char c : s)
      if (!Visible(c)) return false;
    IpPortRuleString r;
    size_t at = s.find('@');
    std::string head = s.substr(0, at);
    if (at != std::string::npos) {
      // An address part names addresses: all zero would read as "any".
      if (!ParseAddresses(s.substr(at + 1), r.first, r.last)) return false;
      if (r.first.IsUnspecified() && r.last.IsUnspecified()) return false;
    }
    size_t colon = head.find(':');
    if (colon != std::string::npos) {
      uint32_t p = 0;
      if (!ParseNumber(head.substr(0, colon), 255, p) || p == 0) return false;
      r.proto = static_cast<uint8_t>(p);
      head = head.substr(colon + 1);
    }
    if (!ParsePorts(head, r.low_port, r.high_port)) return false;
    *this = r;
    return true;
  } catch (...) {
    return false;
  }
}

bool IpPortRuleString::ValidateRule(const char*, const char*, const char* new_value) {
  return ValidateText<IpPortRuleString>(new_value);
}

bool KeyValueRuleString::Parse(const char* text) {
  key = lyx::string();
  value = lyx::string();
  if (!text) return false;
  const char* eq = std::strchr(text, '=');
  if (!eq || eq == text || !eq[1]) return false;
  for (const char* p = text; p < eq; ++p)
    if (!Visible(*p)) return false;
  for (const char* p = eq + 1; *p; ++p)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) return false;
  lyx::string k(text, static_cast<uint64_t>(eq - text));
  lyx::string v(eq + 1);
  if (k.size() != static_cast<uint64_t>(eq - text) || v.size() == 0) return false;  // out of memory
  key = static_cast<lyx::string&&>(k);
  value = static_cast<lyx::string&&>(v);
  return true;
}

bool KeyValueRuleString::ValidateRule(const char*, const char*, const char* new_value) {
  return ValidateText<KeyValueRuleString>(new_value);
}

}  // namespace zorv
