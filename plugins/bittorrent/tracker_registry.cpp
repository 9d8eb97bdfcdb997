#include "tracker_registry.h"

#include "zorv/key_value_rule_store.h"
#include "zorv/murb_c.h"

namespace zorv {
namespace {

constexpr uint64_t kMaxHostText = 262;  // a name of 255, ':' and a port

// The length of a Host value without a trailing ":digits" (an IPv6
// literal's colons sit inside brackets and end before ']').
uint64_t WithoutPort(const char* text, uint64_t n) {
  uint64_t i = n;
  while (i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9') --i;
  if (i > 0 && i < n && text[i - 1] == ':') return i - 1;
  return n;
}

}  // namespace

bool TrackerRegistry::TextLess::operator()(const lyx::string& a, const lyx::string& b) const {
  return murb_strcmp(a.c_str(), b.c_str()) < 0;
}

bool TrackerRegistry::Insert(const lyx::string& pattern, int32_t protocol_id) {
  if (pattern.size() == 0 || patterns_.find(pattern)) return false;
  return patterns_.insert({pattern, protocol_id}) != nullptr;
}

bool TrackerRegistry::Erase(const lyx::string& pattern) {
  auto* node = patterns_.find(pattern);
  if (!node) return false;
  patterns_.erase(node);
  return true;
}

int32_t TrackerRegistry::Find(const FlowString& host) const {
  if (patterns_.empty() || host.length == 0 || host.length > kMaxHostText) return 0;
  char text[kMaxHostText];
  if (!host.Copy(text, 0, host.length)) return 0;
  const uint64_t n = WithoutPort(text, host.length);
  for (const auto& entry : patterns_)
    if (GlobMatch(entry.first.c_str(), text, n)) return entry.second;
  return 0;
}

}  // namespace zorv
