#include "framework/address_text.h"

#include "zorv/murb_c.h"

namespace zorv {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal digits of [from, to), 1 to 5 of them, at most 65535.
bool ParsePortText(const char* from, const char* to, uint16_t& port) {
  if (to <= from || to - from > 5) return false;
  uint32_t v = 0;
  for (const char* p = from; p < to; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + static_cast<uint32_t>(*p - '0');
  }
  if (v > 65535) return false;
  port = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

bool ParseIpv4Address(IpAddr& out, const char* text) {
  out = IpAddr();
  if (!text) return false;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (murb_sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d) != 4 || a > 255 || b > 255 || c > 255 || d > 255)
    return false;
  out = IpAddr(0, (uint64_t{a} << 24) | (uint64_t{b} << 16) | (uint64_t{c} << 8) | d);
  return true;
}

bool ParseIpv6Address(IpAddr& out, const char* text, uint64_t length) {
  out = IpAddr();
  if (!text) return false;
  if (length == ~uint64_t{0}) length = murb_strlen(text);
  uint16_t head[8], tail[8];
  int heads = 0, tails = 0;
  bool gap = false;
  uint64_t i = 0;
  if (length >= 2 && text[0] == ':' && text[1] == ':') {
    gap = true;
    i = 2;
  }
  while (i < length) {
    uint32_t v = 0;
    uint64_t digits = 0;
    for (int h; i < length && (h = HexValue(text[i])) >= 0; ++i, ++digits) v = (v << 4) | static_cast<uint32_t>(h);
    if (digits == 0 || digits > 4 || heads + tails == 8) return false;
    (gap ? tail[tails++] : head[heads++]) = static_cast<uint16_t>(v);
    if (i == length) break;
    if (text[i] != ':') return false;
    ++i;
    if (i < length && text[i] == ':') {
      if (gap) return false;  // a second "::"
      gap = true;
      ++i;
    } else if (i == length) {
      return false;  // a group must follow a single ':'
    }
  }
  if (gap ? heads + tails > 7 : heads != 8) return false;
  uint16_t groups[8] = {};
  for (int g = 0; g < heads; ++g) groups[g] = head[g];
  for (int g = 0; g < tails; ++g) groups[8 - tails + g] = tail[g];
  uint64_t hi = 0, lo = 0;
  for (int g = 0; g < 4; ++g) hi = (hi << 16) | groups[g];
  for (int g = 4; g < 8; ++g) lo = (lo << 16) | groups[g];
  out = IpAddr(hi, lo);
  return true;
}

bool ParseIpAddress(const char* text, IpAddr& out) {
  out = IpAddr();
  if (!text) return false;
  for (const char* p = text; *p; ++p)
    if (*p == ':') return ParseIpv6Address(out, text);
  return ParseIpv4Address(out, text);
}

bool ParseHostPort(IpAddr& out, const char* text, uint16_t& port) {
  port = 0;
  if (!text) {
    out = IpAddr();
    return false;
  }
  const char* end = text + murb_strlen(text);
  const char* dot = nullptr;
  const char* colon = nullptr;
  for (const char* p = text; p < end; ++p) {
    if (*p == '.' && !dot) dot = p;
    if (*p == ':' && !colon) colon = p;
  }
  if (dot) {
    if (colon && !ParsePortText(colon + 1, end, port)) port = 0;
    char quad[16];
    const uint64_t n = static_cast<uint64_t>((colon ? colon : end) - text);
    if (n >= sizeof quad) {
      out = IpAddr();
      return false;
    }
    murb_memcpy(quad, text, n);
    quad[n] = 0;
    // A dotted quad and nothing else before the port.
    unsigned a, b, c, d;
    char rest;
    if (murb_sscanf(quad, "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) != 4) {
      out = IpAddr();
      return false;
    }
    return ParseIpv4Address(out, quad);
  }
  if (text[0] == '[') {
    const char* close = text;
    while (close < end && *close != ']') ++close;
    if (close == end) return false;
    if (close + 1 < end && (close[1] != ':' || !ParsePortText(close + 2, end, port))) port = 0;
    return ParseIpv6Address(out, text + 1, static_cast<uint64_t>(close - text - 1));
  }
  return ParseIpv6Address(out, text);
}

}  // namespace zorv
