// The learnt cookie pattern: built from a Set-Cookie value, checked again
// where a replicated copy arrives.  Text from traffic becomes a pattern of
// the header store only as a literal: a '*' in it would match any cookie.
#include "zorv/flow_string.h"
#include "framework/learnt_host.h"
#include "groupwise_inspector.h"

namespace zorv {

bool BuildCookiePattern(const FlowString& set_cookie, lyx::string& pattern) {
  if (set_cookie.length == 0 || !set_cookie.Buffered()) return false;
  const lyx::string text = set_cookie.ToString();
  if (text.size() != set_cookie.length) return false;
  if (!IsLearnableHostName(text.c_str(), text.size())) return false;
  lyx::string built("*");
  if (!built.append(text.c_str(), text.size()) || built.size() != text.size() + 1) return false;
  pattern = static_cast<lyx::string&&>(built);
  return true;
}

bool IsLearntCookiePattern(const void* payload, uint32_t size) {
  if (!payload || size < 3) return false;
  const auto* text = static_cast<const char*>(payload);
  if (text[0] != '*' || text[size - 1] != '\0') return false;
  return IsLearnableHostName(text + 1, size - 2);
}

}  // namespace zorv
