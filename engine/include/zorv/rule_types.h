// The vocabulary of rule arguments shared by the rule stores.
#pragma once

#include <cstdint>

namespace zorv {

// What a learnt rule's lifetime does: 0 nothing beyond the deadline, 1 the
// lifetime starts again at each use, 2 the rule ends at its first use.
enum ExpiryType : uint8_t { kExpiryFixed = 0, kExpiryRenewOnUse = 1, kExpirySingleUse = 2 };

// Lower priorities run first in a chain.
enum Priority : int32_t {
  kPriorityCustom = 1,   // custom rules from configuration
  kPriorityWeak = 20,    // User-Agent patterns, trailing wildcards
  kPriorityDefault = 30, // port rules, host patterns, learnt rules
  kPrioritySites = 40,   // site and content-delivery tables
};

}  // namespace zorv
