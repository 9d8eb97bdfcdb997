// The rule stores of the stun plug-in, one of each per worker thread:
//
// - (kModuleStun, kIfaceKeyValueRules), a key and value store matched against the attributes of the
//   STUN messages of a flow already named STUN.  Keys: "Username" (USERNAME,
//   0x0006), "Candidate-Identifier" (0x8054) and "Implementation-Version"
//   (0x8070); the pattern is a glob on the attribute's value.  A callback
//   runs with the stun plug-in's per-flow parent, which answers IStunParent
//   (framework/stun/stun_parent.h); a callback answering kDone claims the flow and
//   the later messages are not matched any more.
// - (kModuleStun, kIfaceIpPortRules), an IP and port store matched against the tuple of the STUN
//   messages (not the relayed data) of a flow whose relayed payload has not
//   been classified yet.
//
// Rules added with the store's own SyncEventId (kStunKeyRulesEvent,
// kStunPortRulesEvent) and an Idle or Once expiry keep their lifetime
// consistent on every worker thread.  Add rules at bind time (Initialize),
// remove them with the same values at teardown (ExitThread); a thread
// without the stun plug-in has no stores, and the helpers then do nothing.
#pragma once

#include "zorv/broker.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/key_value_rule_store.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_event.h"
#include "framework/module_ids.h"

namespace zorv {

inline constexpr const char* kStunUsernameKey = "Username";
inline constexpr const char* kStunCandidateIdentifierKey = "Candidate-Identifier";
inline constexpr const char* kStunImplementationVersionKey = "Implementation-Version";
inline constexpr SyncEventId kStunPortRulesEvent{72};
inline constexpr SyncEventId kStunKeyRulesEvent{73};

// The calling thread's stores, null when the stun plug-in is not loaded.
inline KeyValueRuleStore* StunKeyRules() {
  return InterfaceBroker::Get<KeyValueRuleStore>(kModuleStun, kIfaceKeyValueRules);
}
inline IpPortRuleStore* StunPortRules() {
  return InterfaceBroker::Get<IpPortRuleStore>(kModuleStun, kIfaceIpPortRules);
}

inline bool AddStunKeyRule(const lyx::string& key, const lyx::string& pattern, const InspectorCallback& callback,
                           Priority priority = kPriorityDefault) {
  KeyValueRuleStore* store = StunKeyRules();
  return store && store->AddRule(key, pattern, callback, priority, SyncEventId::None, 0, kExpiryFixed);
}

inline bool RemoveStunKeyRule(const lyx::string& key, const lyx::string& pattern, const InspectorCallback& callback) {
  KeyValueRuleStore* store = StunKeyRules();
  return store && store->RemoveRule(key, pattern, callback);
}

}  // namespace zorv
