// Time buckets of learnt rules: a map from an expiry second to the rules
// that expire then.  A rule is in at most one bucket and names it; no
// bucket is ever left empty.
#pragma once

#include <cstdint>

#include "zorv/api.h"

namespace zorv {

class ExpiryBucket;

// The part of a rule that the expiry map uses.  A bucket links its rules
// through them, so arming, renewing and ending a rule allocate nothing and
// cost the same however many rules a bucket holds.
struct ExpiringRule {
  uint32_t lifetime = 0;  // seconds; 0 never expires
  uint8_t type = 0;       // ExpiryType
  ExpiryBucket* bucket = nullptr;
  ExpiringRule* bucket_prev = nullptr;
  ExpiringRule* bucket_next = nullptr;
};

class MURB_API ExpiryMap {
 public:
  ExpiryMap();
  ~ExpiryMap();
  ExpiryMap(const ExpiryMap&) = delete;
  ExpiryMap& operator=(const ExpiryMap&) = delete;

  // Puts the rule into the bucket of now_sec() + lifetime; false when the
  // lifetime is 0 or memory runs out (no empty bucket stays behind).  A
  // rule that is armed already is moved.
  bool Schedule(ExpiringRule* rule);
  // Takes the rule out of its bucket; whether it was in one.
  bool Unschedule(ExpiringRule* rule);
  // Whether the rule's bucket holds it.
  bool IsScheduled(const ExpiringRule* rule) const;
  // The deadline of an armed rule, 0 otherwise.
  uint64_t DeadlineOf(const ExpiringRule* rule) const;

  // Takes every bucket whose second lies before `now` out of the map and
  // hands each of its rules, unarmed, to `drop`.  The number handed over.
  uint64_t Purge(uint64_t now, void (*drop)(void* context, ExpiringRule* rule), void* context);

  uint64_t BucketCount() const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace zorv
