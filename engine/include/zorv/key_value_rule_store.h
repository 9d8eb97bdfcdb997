// The key and value rule store: rules {key, value pattern, callback} that
// the plug-ins parsing named fields offer every field to.  Keys compare
// without case; patterns use '*' for any run of characters and compare
// without case.  One store per owner and worker thread.  The contract is in
// docs/rule-stores.md.
#pragma once

#include <cstdint>

#include "zorv/api.h"
#include "zorv/inspector_chain.h"
#include "zorv/lyx/refcnt.h"
#include "zorv/lyx/string.h"
#include "zorv/rule_types.h"
#include "zorv/sync_event.h"

namespace zorv {

class FlowBuffer;
struct FlowString;

// Whether `value` (length bytes) matches `pattern`: '*' stands for any run
// of characters, everything else, '?' included, for itself without case.
MURB_API bool GlobMatch(const char* pattern, const char* value, uint64_t length);

class MURB_API KeyValueRuleStore : public lyx::refcnt, public dynamically_createable {
 public:
  explicit KeyValueRuleStore(SyncEventId sync_event);
  ~KeyValueRuleStore() override;

  // Adds a rule; false for an empty key or pattern, or when memory runs
  // out.  A rule with the same key, pattern and callback is updated and
  // re-armed instead of added twice.  `expiry` seconds (0: stays).
  bool AddRule(const lyx::string& key, const lyx::string& pattern, InspectorCallback callback, Priority priority,
               SyncEventId sync_event, uint32_t expiry, ExpiryType type);
  // Removes the rule with this key, pattern and callback; whether there was one.
  bool RemoveRule(const lyx::string& key, const lyx::string& pattern, const InspectorCallback& callback);

  // Where a rule of this priority runs among the matches of a field (the
  // lower rank first): custom rules, then normal ones, then the site and
  // delivery tables, weak rules last (docs/rule-stores.md).
  static int64_t Rank(int32_t priority);

  // Inserts into `chain`, by ascending rank, the callback of every rule
  // whose key is `key` and whose pattern matches the `length` bytes of
  // `value`; a callback already in the chain is not added again.
  void SetupRule(const char* key, const char* value, uint64_t length, InspectorChain& chain);
  // The same with the value in a flow buffer; nothing when the window is
  // not wholly buffered.
  void SetupRule(const char* key, const FlowString& value, InspectorChain& chain);
  // The form of the header parsers: name and value are [start, end) windows
  // of one flow buffer; nothing when either is not wholly buffered.
  void SetupRule(FlowBuffer& buffer, uint64_t name_start, uint64_t name_end, uint64_t value_start,
                 uint64_t value_end, InspectorChain& chain);
  // When an entry's priority lies in [low, high], keeps only such entries;
  // otherwise leaves the chain as it is.  With the custom band (1, 2): a
  // custom rule that matched overrides every other rule, and without one
  // the other rules stand.
  static void FilterChainByPriority(int32_t low, int32_t high, InspectorChain& chain);

  // The handler of the store's replicated event: {32-bit value (the
  // SyncEventId the rule was added with), key NUL, pattern NUL}; renews a
  // rule of expiry type 1 it names, removes one of type 2.
  void OnSyncEvent(const void* payload, uint32_t size);
  static void HandleSyncEvent(void* store, const void* payload, uint32_t size);

  // Drops the rules whose deadline second has passed; their number.
  uint64_t Purge();
  SyncEventId sync_event() const { return sync_event_; }
  uint64_t RuleCount() const;
  // The deadline of the rule, 0 when it is unarmed or absent.
  uint64_t DeadlineOf(const char* key, const char* pattern, const InspectorCallback& callback) const;

 private:
  void Setup(const char* key, uint64_t key_length, const char* value, uint64_t length, InspectorChain& chain);

  struct Impl;
  Impl* impl_;
  SyncEventId sync_event_;
};

}  // namespace zorv
