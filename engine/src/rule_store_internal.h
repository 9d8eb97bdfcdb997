// Engine-side pieces the two rule stores share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "zorv/expiry_map.h"
#include "zorv/inspector_chain.h"
#include "zorv/sync_event.h"

namespace zorv {

// The fields every stored rule has.
struct StoredRule : ExpiringRule {
  InspectorCallback callback;
  uint32_t sync_event = 0;
  int32_t priority = 0;
};

// Posts a use of a replicated learnt rule under the store's event, so that
// the stores of every worker thread renew or end the rule alike.
bool PostRuleStoreEvent(SyncEventId store_event, const void* payload, uint32_t size);

// A set of callbacks by identity: open addressing in a table that grows by
// doubling, the first 64 slots without allocating.
class CallbackSet {
 public:
  CallbackSet() = default;
  // A set that takes `expected` callbacks without growing.
  explicit CallbackSet(size_t expected) {
    size_t capacity = kInline;
    while (capacity < expected * 2) capacity *= 2;
    if (capacity == kInline) return;
    heap_.assign(capacity, Slot{});
    slots_ = heap_.data();
    capacity_ = capacity;
  }
  // False when the callback was in the set already.
  bool Insert(const InspectorCallback& cb) {
    if ((count_ + 1) * 2 > capacity_) Grow();
    Slot& s = SlotOf(cb.object(), cb.code(), cb.adjust());
    if (s.used) return false;
    s = {cb.object(), cb.code(), cb.adjust(), true};
    ++count_;
    return true;
  }

 private:
  struct Slot {
    const void* object = nullptr;
    InspectorCode code = nullptr;
    int32_t adjust = 0;
    bool used = false;
  };
  static size_t Hash(const void* object, InspectorCode code, int32_t adjust) {
    uint64_t h = reinterpret_cast<uintptr_t>(object) * 0x9E3779B97F4A7C15ull;
    h ^= reinterpret_cast<uintptr_t>(code) + static_cast<uint64_t>(static_cast<uint32_t>(adjust));
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
  // The first free slot of the probe sequence, or the slot holding it.
  Slot& SlotOf(const void* object, InspectorCode code, int32_t adjust) {
    for (size_t i = Hash(object, code, adjust) & (capacity_ - 1);; i = (i + 1) & (capacity_ - 1)) {
      Slot& s = slots_[i];
      if (!s.used || (s.object == object && s.code == code && s.adjust == adjust)) return s;
    }
  }
  void Grow() {
    std::vector<Slot> old(slots_, slots_ + capacity_);
    capacity_ *= 2;
    heap_.assign(capacity_, Slot{});
    slots_ = heap_.data();
    for (const Slot& s : old)
      if (s.used) SlotOf(s.object, s.code, s.adjust) = s;
  }

  static constexpr size_t kInline = 64;
  Slot inline_[kInline];
  std::vector<Slot> heap_;
  Slot* slots_ = inline_;
  size_t capacity_ = kInline;
  size_t count_ = 0;
};

// Inserts the callbacks of `matched`, sorted by ascending priority, into
// `chain`, each callback once and after the chain's entries of lower or
// equal priority.  False when a node could not be allocated.
template <typename Rule>
bool LinkMatched(const std::vector<Rule*>& matched, InspectorChain& chain) {
  // A connection on a common port matches the rules of dozens of
  // plug-ins: which callbacks the chain holds is kept in a set rather than
  // found by walking the chain for every one.
  // Should the set fail to grow (no memory), the chain is walked instead;
  // what was linked already is found there.
  bool ok = true;
  try {
    CallbackSet in_chain(chain.size() + matched.size());
    for (const PrioritizedCallback& e : chain) in_chain.Insert(e.callback);
    for (Rule* r : matched) {
      if (!in_chain.Insert(r->callback)) continue;
      ok = chain.LinkByPriority(PrioritizedCallback(r->callback, r->priority)) && ok;
    }
    return ok;
  } catch (...) {
    for (Rule* r : matched) ok = chain.InsertByPriority(PrioritizedCallback(r->callback, r->priority)) && ok;
    return ok;
  }
}

// Inserts the callbacks of `matched` (in any order) into `chain` by
// ascending priority, each callback once; rules of equal priority keep
// their order.  False when a node could not be allocated.
template <typename Rule>
bool InsertMatched(std::vector<Rule*>& matched, InspectorChain& chain) {
  std::stable_sort(matched.begin(), matched.end(),
                   [](const Rule* a, const Rule* b) { return a->priority < b->priority; });
  return LinkMatched(matched, chain);
}

// The rules of one store and their expiry schedule.
template <typename Rule>
struct RuleTable {
  std::vector<Rule*> rules;  // in the order they were added
  ExpiryMap expiry;

  virtual ~RuleTable() {
    for (Rule* r : rules) {
      expiry.Unschedule(r);
      delete r;
    }
  }
  void Drop(Rule* rule) {
    expiry.Unschedule(rule);
    auto it = std::find(rules.begin(), rules.end(), rule);
    if (it != rules.end()) {
      Dropped(rule);
      rules.erase(it);
    }
    delete rule;
  }
  // A store that keeps an index of its rules follows them here.
  virtual void Added(Rule*) {}
  virtual void Dropped(Rule*) {}
  static void DropExpired(void* self, ExpiringRule* rule) {
    static_cast<RuleTable*>(self)->Drop(static_cast<Rule*>(rule));
  }
  uint64_t Purge(uint64_t now) { return expiry.Purge(now, &DropExpired, this); }

  // Arms a rule after AddRule set its lifetime: a rule that stays is
  // unarmed; a learnt rule that cannot be armed is dropped (it would never
  // go).  Whether the rule is still there.
  bool Arm(Rule* rule) {
    if (rule->lifetime == 0) {
      expiry.Unschedule(rule);
      return true;
    }
    if (expiry.Schedule(rule)) return true;
    Drop(rule);
    return false;
  }

  // Takes a rule that AddRule found (or made: `fresh`) with its new
  // arguments, then arms it.  Whether the rule is in the store afterwards.
  bool Settle(Rule* rule, bool fresh, uint32_t sync_event, uint32_t expiry, uint8_t type, int32_t priority) {
    rule->sync_event = sync_event;
    rule->lifetime = expiry;
    rule->type = type;
    rule->priority = priority;
    if (fresh) {
      try {
        rules.push_back(rule);
      } catch (...) {
        delete rule;
        return false;
      }
      Added(rule);
    }
    return Arm(rule);
  }

  // The uses of the rules whose callbacks a chain just took: each armed
  // learnt rule is posted to the other threads (when it is replicated) by
  // `post` and then used here.
  template <typename Post>
  void UseAll(const std::vector<Rule*>& matched, Post post) {
    for (Rule* r : matched) {
      if (r->type == 0 || !expiry.IsScheduled(r)) continue;
      if (r->sync_event != 0) post(*r);
      Use(r);
    }
  }

  // A use of an armed learnt rule: type 1 starts its lifetime again, any
  // other type ends it (as does a renewal that cannot be armed).
  void Use(Rule* rule) {
    if (rule->type == 0 || !expiry.IsScheduled(rule)) return;
    if (rule->type == 1 && expiry.Schedule(rule)) return;
    Drop(rule);
  }
  // The replicated event naming `rule` (or none): the same as a use.
  void OnEvent(Rule* rule) {
    if (rule) Use(rule);
  }
};

}  // namespace zorv
