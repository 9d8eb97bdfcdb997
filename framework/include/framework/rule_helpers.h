// Installing rules: the wrappers that build a rule's callback and default
// arguments.  Rules learnt from packet content go through
// framework/learnt_address.h.
#pragma once

#include <cstdint>

#include "zorv/broker.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/key_value_rule_store.h"
#include "framework/module_ids.h"

namespace zorv {

// The ip plug-in's IP and port rule store as published on the calling
// thread now, or null.
inline IpPortRuleStore* PublishedIpPortRules() {
  return InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules);
}

// One port of one protocol, any address, not replicated, static, priority
// 30 unless given, with the first-data test given (docs/first-data-tests.md).
inline bool AddPortRule(IpPortRuleStore* store, uint8_t proto, const InspectorCallback& callback, uint16_t port,
                        Priority priority = kPriorityDefault, const FirstDataTest* first_test = nullptr) {
  if (!store) return false;
  IpAddr any;
  IpAddr any_last;
  return store->AddRule(proto, callback, port, port, any, any_last, SyncEventId::None, 0, kExpiryFixed, priority,
                        first_test);
}
inline bool AddPortRule(IpPortRuleStore* store, uint8_t proto, Inspector* inspector, uint16_t port,
                        Priority priority = kPriorityDefault) {
  return AddPortRule(store, proto, InspectorCallback(inspector), port, priority);
}

inline bool RemovePortRule(IpPortRuleStore* store, uint8_t proto, const InspectorCallback& callback, uint16_t port) {
  if (!store) return false;
  InspectorCallback cb = callback;
  IpAddr any;
  IpAddr any_last;
  return store->RemoveRule(proto, cb, port, port, any, any_last);
}
inline bool RemovePortRule(IpPortRuleStore* store, uint8_t proto, Inspector* inspector, uint16_t port) {
  return RemovePortRule(store, proto, InspectorCallback(inspector), port);
}

inline bool AddKeyValueRule(KeyValueRuleStore* store, const lyx::string& key, const lyx::string& value,
                            Inspector* inspector, Priority priority = kPriorityDefault,
                            SyncEventId sync_event = SyncEventId::None,
                            uint32_t expiry = 0, ExpiryType type = kExpiryFixed) {
  if (!store) return false;
  return store->AddRule(key, value, InspectorCallback(inspector), priority, sync_event, expiry, type);
}

inline bool RemoveKeyValueRule(KeyValueRuleStore* store, const lyx::string& key, const lyx::string& value,
                               Inspector* inspector) {
  if (!store) return false;
  return store->RemoveRule(key, value, InspectorCallback(inspector));
}

}  // namespace zorv
