// The tracker hosts other plug-ins registered, each with its protocol
// identifier: an announce whose Host matches one is named with it too.
// A Host value is held against a pattern byte for byte (case counts), by
// HostPatternOrder: "*" followed by text matches a value that ends with
// the text; text followed by "*", and a pattern without "*", match a value
// that begins with the text (so a Host with a ":port" after the pattern's
// name matches it, while "*.example.org" does not match
// "tracker.example.org:80").  Few are registered: a lookup tries each in
// the order of their texts and takes the first that matches, so no pattern
// is missed whatever else is registered.
#pragma once

#include <cstdint>

#include "zorv/flow_string.h"
#include "zorv/lyx/map.h"
#include "zorv/lyx/string.h"

namespace zorv {

// Where a Host value stands against a registered pattern: negative when
// the value orders before it, positive when after, 0 when it matches.
int HostPatternOrder(const lyx::string& pattern, const FlowString& value);

class TrackerRegistry {
 public:
  // False for an empty pattern, one present already, or no memory.
  bool Insert(const lyx::string& pattern, int32_t protocol_id);
  // Whether the pattern was there.
  bool Erase(const lyx::string& pattern);
  // The identifier of the first pattern the Host value matches, 0 when none
  // does.
  int32_t Find(const FlowString& host) const;
  uint64_t size() const { return patterns_.size(); }
  void clear() { patterns_.clear(); }

 private:
  struct TextLess {
    bool operator()(const lyx::string& a, const lyx::string& b) const;
  };
  lyx::map<lyx::string, int32_t, TextLess> patterns_;
};

}  // namespace zorv
