// Custom rules of a key and value store: the "KEY=PATTERN" text of a
// "customrule.NAME" item becomes a rule at priority 1 whose member, an
// AppPusher, pushes the configured protocol.  The answers are the
// ICustomClassify codes.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/interfaces.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/runtime.h"

namespace zorv {

// Adds key=pattern -> push `protocol_id` to `store`; on success `handle` is
// the pusher, for the removal.
inline int AddCustomPusherRule(KeyValueRuleStore* store, const lyx::string& key, const lyx::string& pattern,
                               int32_t protocol_id, Inspector*& handle) {
  AppPusher* pusher = new (kLocalPool) AppPusher(protocol_id);
  if (!pusher) {
    ThrowError(kErrorNoMemory);
    return ICustomClassify::kNotStored;
  }
  lyx::intrusive_ptr<AppPusher> hold(pusher);
  if (!store || !store->AddRule(key, pattern, InspectorCallback(pusher), kPriorityCustom, SyncEventId::None, 0,
                                kExpiryFixed))
    return ICustomClassify::kNotStored;
  handle = pusher;
  return ICustomClassify::kOk;
}

inline int RemoveCustomPusherRule(KeyValueRuleStore* store, const lyx::string& key, const lyx::string& pattern,
                                  Inspector* handle) {
  if (!store || !store->RemoveRule(key, pattern, InspectorCallback(handle))) return ICustomClassify::kNoSuchRule;
  return ICustomClassify::kOk;
}

}  // namespace zorv
