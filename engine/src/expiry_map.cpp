// Time buckets of learnt rules.
#include "zorv/expiry_map.h"

#include <map>
#include <new>

#include "zorv/runtime.h"

namespace zorv {

// The rules of one deadline, linked through their bucket_prev and
// bucket_next.  A bucket that Purge took out of the map is `detached`: a
// rule leaving it then leaves the bucket to Purge.
class ExpiryBucket {
 public:
  explicit ExpiryBucket(uint64_t d) : deadline(d) {}
  uint64_t deadline;
  ExpiringRule* first = nullptr;
  bool detached = false;

  void Link(ExpiringRule* r) {
    r->bucket = this;
    r->bucket_prev = nullptr;
    r->bucket_next = first;
    if (first) first->bucket_prev = r;
    first = r;
  }
  void Unlink(ExpiringRule* r) {
    (r->bucket_prev ? r->bucket_prev->bucket_next : first) = r->bucket_next;
    if (r->bucket_next) r->bucket_next->bucket_prev = r->bucket_prev;
    r->bucket = nullptr;
    r->bucket_prev = r->bucket_next = nullptr;
  }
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
    while (bucket->first) bucket->Unlink(bucket->first);
    delete bucket;
  }
  delete impl_;
}

bool ExpiryMap::IsScheduled(const ExpiringRule* rule) const { return impl_ && rule && rule->bucket; }

uint64_t ExpiryMap::DeadlineOf(const ExpiringRule* rule) const {
  return IsScheduled(rule) ? rule->bucket->deadline : 0;
}

bool ExpiryMap::Unschedule(ExpiringRule* rule) {
  if (!IsScheduled(rule)) return false;
  ExpiryBucket* b = rule->bucket;
  b->Unlink(rule);
  if (!b->first && !b->detached) impl_->EraseBucket(b);
  return true;
}

bool ExpiryMap::Schedule(ExpiringRule* rule) {
  if (!impl_ || !rule) return false;
  Unschedule(rule);
  if (rule->lifetime == 0) return false;
  const uint64_t deadline = now_sec() + rule->lifetime;
  ExpiryBucket* b = nullptr;
  auto it = impl_->buckets.find(deadline);
  if (it == impl_->buckets.end()) {
    b = new (std::nothrow) ExpiryBucket(deadline);
    if (!b) return false;
    try {
      impl_->buckets.emplace(deadline, b);
    } catch (...) {
      delete b;
      return false;
    }
  } else {
    b = it->second;
  }
  b->Link(rule);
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
    // The bucket leaves the map before any rule is handed over, and its
    // first rule is taken afresh each time, so whatever `drop` does to
    // the map or to the bucket's other rules cannot reach it.
    b->detached = true;
    while (ExpiringRule* r = b->first) {
      b->Unlink(r);
      ++n;
      if (drop) drop(context, r);
    }
    delete b;
  }
  return n;
}

uint64_t ExpiryMap::BucketCount() const { return impl_ ? impl_->buckets.size() : 0; }

}  // namespace zorv
