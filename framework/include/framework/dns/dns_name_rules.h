// The DNS name rule store (kModuleDns, kIfaceKeyValueRules): a key and value store of every worker
// thread, filled by the plug-ins that learn servers from DNS answers.  A
// rule has the key "Name" and a host-name pattern ("www.example.com",
// "*.example.com", "cdn*"), matched without regard to case against the
// question name of every DNS response (over UDP or TCP) with opcode 0,
// rcode 0, one question and TC clear.  The callback runs inside the
// response's hand-off with the dns plug-in as its parent and reads the
// answers through IDnsParent (framework/dns/dns_parent.h); its result is not
// used.  Add rules at bind time (Initialize) and remove them with the same
// key, pattern and callback at teardown (ExitThread); a thread without the
// dns plug-in has no store, and both calls then do nothing.
#pragma once

#include "zorv/broker.h"
#include "zorv/key_value_rule_store.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_event.h"
#include "framework/module_ids.h"

namespace zorv {

inline constexpr const char* kDnsNameKey = "Name";
inline constexpr SyncEventId kDnsRulesEvent{12};

// The calling thread's store, null when the dns plug-in is not loaded.
inline KeyValueRuleStore* DnsNameRules() {
  return InterfaceBroker::Get<KeyValueRuleStore>(kModuleDns, kIfaceKeyValueRules);
}

inline bool AddDnsNameRule(const lyx::string& pattern, const InspectorCallback& callback,
                           Priority priority = kPriorityDefault) {
  KeyValueRuleStore* store = DnsNameRules();
  return store && store->AddRule(kDnsNameKey, pattern, callback, priority, SyncEventId::None, 0, kExpiryFixed);
}

inline bool RemoveDnsNameRule(const lyx::string& pattern, const InspectorCallback& callback) {
  KeyValueRuleStore* store = DnsNameRules();
  return store && store->RemoveRule(kDnsNameKey, pattern, callback);
}

}  // namespace zorv
