// Engine-side pieces the two rule stores share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "zorv/expiry_map.h"
#include "zorv/inspector_chain.h"
#include "store_memory.h"
#include "zorv/sync_event.h"

namespace zorv {

// The fields every stored rule has.
struct StoredRule : ExpiringRule, StoreAllocated {
  InspectorCallback callback;
  uint32_t sync_event = 0;
  int32_t priority = 0;
  uint32_t slot = 0;  // where RuleTable::rules holds it
  uint32_t pool = 0;  // which of its store's pools holds it (a store that pools its rules)
};

// Posts a use of a replicated learnt rule under the store's event, so that
// the stores of every worker thread renew or end the rule alike.
bool PostRuleStoreEvent(SyncEventId store_event, const void* payload, uint32_t size);

// A set of callbacks by identity: open addressing in a table that grows by
// doubling.  The table is the thread's, kept from one set to the next: a
// slot belongs to the set that carries its stamp, so a new set clears
// nothing (a connection's set-up makes one set of some hundred callbacks).
// A set made while another of the thread's is alive takes a table of its
// own.
class CallbackSet {
 public:
  // A set that takes `expected` callbacks without growing.  Throws when
  // the table cannot grow.
  explicit CallbackSet(size_t expected) : table_(Claim()) {
    size_t capacity = kMinCapacity;
    while (capacity < expected * 2) capacity *= 2;
    try {
      if (table_.slots.size() < capacity) table_.slots.assign(capacity, Slot{});
    } catch (...) {
      table_.slots.clear();  // assign may have left it partly filled
      if (&table_ == &Shared()) Shared().in_use = false;
      throw;
    }
    if (++table_.stamp == 0) {  // every stamp used: clear the table once
      for (Slot& s : table_.slots) s.stamp = 0;
      table_.stamp = 1;
    }
    stamp_ = table_.stamp;
  }
  ~CallbackSet() {
    if (&table_ == &Shared()) Shared().in_use = false;
  }
  CallbackSet(const CallbackSet&) = delete;
  CallbackSet& operator=(const CallbackSet&) = delete;

  // False when the callback was in the set already.
  bool Insert(const InspectorCallback& cb) {
    if ((count_ + 1) * 2 > table_.slots.size()) Grow();
    Slot& s = SlotOf(table_.slots, cb.object(), cb.code(), cb.adjust());
    if (s.stamp == stamp_) return false;
    s = {cb.object(), cb.code(), cb.adjust(), stamp_};
    ++count_;
    return true;
  }

 private:
  struct Slot {
    const void* object = nullptr;
    InspectorCode code = nullptr;
    int32_t adjust = 0;
    uint32_t stamp = 0;  // the set it belongs to; 0: none
  };
  struct Table {
    std::vector<Slot> slots;  // a power of two of them
    uint32_t stamp = 0;       // of the newest set
    bool in_use = false;
  };
  static Table& Shared() {
    thread_local Table table;
    return table;
  }
  // The thread's table, or one of this set's own while that is in use.
  Table& Claim() {
    Table& shared = Shared();
    if (shared.in_use) return own_;
    shared.in_use = true;
    return shared;
  }
  static size_t Hash(const void* object, InspectorCode code, int32_t adjust) {
    uint64_t h = reinterpret_cast<uintptr_t>(object) * 0x9E3779B97F4A7C15ull;
    h ^= reinterpret_cast<uintptr_t>(code) + static_cast<uint64_t>(static_cast<uint32_t>(adjust));
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
  // The first slot of the probe sequence that is free in this set, or the
  // slot holding the callback.
  Slot& SlotOf(std::vector<Slot>& slots, const void* object, InspectorCode code, int32_t adjust) const {
    const size_t mask = slots.size() - 1;
    for (size_t i = Hash(object, code, adjust) & mask;; i = (i + 1) & mask) {
      Slot& s = slots[i];
      if (s.stamp != stamp_ || (s.object == object && s.code == code && s.adjust == adjust)) return s;
    }
  }
  void Grow() {
    std::vector<Slot> bigger(table_.slots.size() * 2);
    for (const Slot& s : table_.slots)
      if (s.stamp == stamp_) SlotOf(bigger, s.object, s.code, s.adjust) = s;
    table_.slots.swap(bigger);
  }

  static constexpr size_t kMinCapacity = 64;
  Table own_;
  Table& table_;
  uint32_t stamp_ = 0;
  size_t count_ = 0;
};

// The chain entry of a rule: its callback, priority and, for a rule that
// has one, first-data test.
template <typename Rule>
PrioritizedCallback EntryOf(const Rule& r) {
  if constexpr (requires { r.first_test; })
    return PrioritizedCallback(r.callback, r.priority, r.first_test);
  else
    return PrioritizedCallback(r.callback, r.priority);
}

// Inserts the callbacks of `matched`, sorted by ascending rank, into
// `chain`, each callback once and after the chain's entries of lower or
// equal rank.  False when a node could not be allocated.
template <typename Rule>
bool LinkMatched(const std::vector<Rule*>& matched, InspectorChain& chain, ChainRank rank = RankByPriority) {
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
      ok = chain.LinkByPriority(EntryOf(*r), rank) && ok;
    }
    return ok;
  } catch (...) {
    for (Rule* r : matched) ok = chain.InsertByPriority(EntryOf(*r), rank) && ok;
    return ok;
  }
}

// The rules of one store and their expiry schedule.
template <typename Rule>
struct RuleTable : StoreAllocated {
  // The rules in the order they were added.  A dropped rule leaves a null
  // behind until nulls are half the list, which is then closed up: a
  // plug-in that ends removes its thousands of rules one by one, and each
  // removal shifted the rest of the list.
  StoreVector<Rule*> rules;
  size_t dropped = 0;  // nulls in `rules`
  ExpiryMap expiry;

  virtual ~RuleTable() {
    for (Rule* r : rules) {
      if (!r) continue;
      expiry.Unschedule(r);
      delete r;
    }
  }
  size_t Count() const { return rules.size() - dropped; }
  // Adds a new rule at the end of `rules`; throws when the list cannot grow.
  void Keep(Rule* rule) {
    rule->slot = static_cast<uint32_t>(rules.size());
    rules.push_back(rule);
  }
  // Ends a rule that has left the list and the schedule: a store that
  // keeps its rules in pools gives the block back there.
  virtual void Release(Rule* rule) { delete rule; }
  void Drop(Rule* rule) {
    expiry.Unschedule(rule);
    if (rule->slot < rules.size() && rules[rule->slot] == rule) {
      Dropped(rule);
      rules[rule->slot] = nullptr;
      if (++dropped * 2 > rules.size()) CloseUp();
    }
    Release(rule);
  }
  void CloseUp() {
    size_t to = 0;
    for (Rule* r : rules) {
      if (!r) continue;
      r->slot = static_cast<uint32_t>(to);
      rules[to++] = r;
    }
    rules.resize(to);
    dropped = 0;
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
        Keep(rule);
      } catch (...) {
        Release(rule);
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
