// Time buckets of learnt rules.
#include "zorv/expiry_map.h"

#include <map>
#include <new>
#include <unordered_set>

#include "zorv/runtime.h"

namespace zorv {

class ExpiryBucket {
 public:
  explicit ExpiryBucket(uint64_t d) : deadline(d) {}
  uint64_t deadline;
  std::unordered_set<ExpiringRule*> rules;
};

struct ExpiryMap::Impl {
  std::map<uint64_t, ExpiryBucket*> buckets;

  void EraseBucket(ExpiryBucket* b) {
    buckets.erase(b->deadline);
    delete b;
  }
};

ExpiryMap::ExpiryMap() : impl_(new (std::nothrow) Impl()) {}

ExpiryMap::~ExpiryMap() {
  if (!impl_) return;
  for (auto& [deadline, bucket] : impl_->buckets) {
    for (ExpiringRule* r : bucket->rules) r->bucket = nullptr;
    delete bucket;
  }
  delete impl_;
}

bool ExpiryMap::IsScheduled(const ExpiringRule* rule) const {
  if (!impl_ || !rule || !rule->bucket) return false;
  return rule->bucket->rules.count(const_cast<ExpiringRule*>(rule)) != 0;
}

uint64_t ExpiryMap::DeadlineOf(const ExpiringRule* rule) const {
  return IsScheduled(rule) ? rule->bucket->deadline : 0;
}

bool ExpiryMap::Unschedule(ExpiringRule* rule) {
  if (!IsScheduled(rule)) {
    if (rule) rule->bucket = nullptr;
    return false;
  }
  ExpiryBucket* b = rule->bucket;
  b->rules.erase(rule);
  rule->bucket = nullptr;
  if (b->rules.empty()) impl_->EraseBucket(b);
  return true;
}

bool ExpiryMap::Schedule(ExpiringRule* rule) {
  if (!impl_ || !rule) return false;
  Unschedule(rule);
  if (rule->lifetime == 0) return false;
  const uint64_t deadline = now_sec() + rule->lifetime;
  ExpiryBucket* b = nullptr;
  try {
    auto it = impl_->buckets.find(deadline);
    if (it == impl_->buckets.end()) {
      b = new ExpiryBucket(deadline);
      try {
        impl_->buckets.emplace(deadline, b);
      } catch (...) {
        delete b;
        return false;
      }
    } else {
      b = it->second;
    }
    b->rules.insert(rule);
  } catch (...) {
    if (b && b->rules.empty()) impl_->EraseBucket(b);
    return false;
  }
  rule->bucket = b;
  return true;
}

uint64_t ExpiryMap::Purge(uint64_t now, void (*drop)(void*, ExpiringRule*), void* context) {
  if (!impl_) return 0;
  uint64_t n = 0;
  while (!impl_->buckets.empty()) {
    auto it = impl_->buckets.begin();
    if (it->first >= now) break;
    ExpiryBucket* b = it->second;
    impl_->buckets.erase(it);
    // The bucket leaves the map before any rule is handed over, so whatever
    // `drop` does to the map cannot reach it.
    for (ExpiringRule* r : b->rules) {
      r->bucket = nullptr;
      ++n;
      if (drop) drop(context, r);
    }
    delete b;
  }
  return n;
}

uint64_t ExpiryMap::BucketCount() const { return impl_ ? impl_->buckets.size() : 0; }

}  // namespace zorv
