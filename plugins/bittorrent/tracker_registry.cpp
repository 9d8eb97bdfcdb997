#include "tracker_registry.h"

#include "zorv/murb_c.h"

namespace zorv {

int HostPatternOrder(const lyx::string& pattern, const FlowString& value) {
  const uint64_t n = pattern.size();
  const char* text = pattern.c_str();
  if (n == 0) return -1;
  if (text[0] == '*') {
    // The rest of the pattern against the value's last bytes.
    if (n == 1 || value.length < n - 1) return -1;
    return value.Compare(value.length - (n - 1), text + 1, n - 1);
  }
  const uint64_t head = text[n - 1] == '*' ? n - 1 : n;
  if (value.length == 0) return -1;
  const uint64_t shorter = value.length < head ? value.length : head;
  const int order = value.Compare(0, text, shorter);
  if (order != 0) return order;
  return value.length < head ? -1 : 0;
}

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
  for (const auto& entry : patterns_)
    if (HostPatternOrder(entry.first, host) == 0) return entry.second;
  return 0;
}

}  // namespace zorv
