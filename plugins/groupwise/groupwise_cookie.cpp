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

bool BuildCookiePattern(const FlowString& set_cookie, lyx::string& pattern) {
  if (set_cookie.length == 0 || !set_cookie.Buffered()) return false;
  const lyx::string text = set_cookie.ToString();
  if (text.size() != set_cookie.length) return false;
  for (uint64_t i = 0; i < text.size(); ++i)
    if (!IsPatternText(static_cast<uint8_t>(text.c_str()[i]))) return false;
  lyx::string built("*");
  if (!built.append(text.c_str(), text.size()) || built.size() != text.size() + 1) return false;
  pattern = static_cast<lyx::string&&>(built);
  return true;
}

bool IsLearntCookiePattern(const void* payload, uint32_t size) {
  if (!payload || size < 3) return false;
  const auto* text = static_cast<const uint8_t*>(payload);
  if (text[0] != '*' || text[size - 1] != '\0') return false;
  for (uint32_t i = 1; i + 1 < size; ++i)
    if (!IsPatternText(text[i])) return false;
  return true;
}

}  // namespace zorv
