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

// Inserts the callbacks of `matched` (in any order) into `chain` by
// ascending priority, each callback once; rules of equal priority keep
// their order.  False when a node could not be allocated.
template <typename Rule>
bool InsertMatched(std::vector<Rule*>& matched, InspectorChain& chain) {
  std::stable_sort(matched.begin(), matched.end(),
                   [](const Rule* a, const Rule* b) { return a->priority < b->priority; });
  bool ok = true;
  for (Rule* r : matched) ok = chain.InsertByPriority(PrioritizedCallback(r->callback, r->priority)) && ok;
  return ok;
}

// The rules of one store and their expiry schedule.
template <typename Rule>
struct RuleTable {
  std::vector<Rule*> rules;  // in the order they were added
  ExpiryMap expiry;

  ~RuleTable() {
    for (Rule* r : rules) {
      expiry.Unschedule(r);
      delete r;
    }
  }
  void Drop(Rule* rule) {
    expiry.Unschedule(rule);
    auto it = std::find(rules.begin(), rules.end(), rule);
    if (it != rules.end()) rules.erase(it);
    delete rule;
  }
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
