// The learnt cookie pattern: built from a Set-Cookie value, checked again
// where a replicated copy arrives.  Text from traffic becomes a pattern of
// the header store only as a literal: a '*' in it would match any cookie.
#include "zorv/flow_string.h"
#include "groupwise_inspector.h"

namespace zorv {

namespace {

// Any byte but '*' (a wildcard to the store) and NUL (the end of the
// pattern's text).
bool IsPatternText(uint8_t c) { return c != '*' && c != 0; }

}  // namespace

bool BuildCookiePattern(const FlowString& set_cookie, char (&pattern)[kMaxCookiePattern], uint32_t* size) {
  // "*", the value and the NUL.
  if (set_cookie.length == 0 || set_cookie.length > kMaxCookiePattern - 2 || !set_cookie.Buffered()) return false;
  char text[kMaxCookiePattern];
  if (!set_cookie.Copy(text, 0, set_cookie.length)) return false;
  for (uint64_t i = 0; i < set_cookie.length; ++i)
    if (!IsPatternText(static_cast<uint8_t>(text[i]))) return false;
  pattern[0] = '*';
  for (uint64_t i = 0; i < set_cookie.length; ++i) pattern[i + 1] = text[i];
  pattern[set_cookie.length + 1] = '\0';
  if (size) *size = static_cast<uint32_t>(set_cookie.length + 2);
  return true;
}

bool IsLearntCookiePattern(const void* payload, uint32_t size) {
  if (!payload || size < 3 || size > kMaxCookiePattern) return false;
  const auto* text = static_cast<const uint8_t*>(payload);
  if (text[0] != '*' || text[size - 1] != '\0') return false;
  for (uint32_t i = 1; i + 1 < size; ++i)
    if (!IsPatternText(text[i])) return false;
  return true;
}

}  // namespace zorv
