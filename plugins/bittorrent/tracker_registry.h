// The tracker hosts other plug-ins registered, each with its protocol
// identifier: an announce whose Host matches one is named with it too.
// Patterns are globs ('*' any run of characters, case ignored); a Host is
// matched without its ":port".  Few are registered: a lookup tries each in
// the order of their texts.
#pragma once

#include <cstdint>

#include "zorv/flow_string.h"
#include "zorv/lyx/map.h"
#include "zorv/lyx/string.h"

namespace zorv {

class TrackerRegistry {
 public:
  // False for an empty pattern, one present already, or no memory.
  bool Insert(const lyx::string& pattern, int32_t protocol_id);
  // Whether the pattern was there.
  bool Erase(const lyx::string& pattern);
  // The identifier of the first pattern the Host value matches, 0 when none
  // does (or the value is longer than a host name can be).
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
