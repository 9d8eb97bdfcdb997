// Installing rules: the wrappers that build a rule's callback and default
// arguments, and the check that keeps packet content from installing a
// rule that would match every connection.
#pragma once

#include <cstdint>

#include "zorv/broker.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/key_value_rule_store.h"

namespace zorv {

// The ip plug-in's IP and port rule store as published on the calling
// thread now, or null.
inline IpPortRuleStore* PublishedIpPortRules() {
  return InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules);
}

// One port of one protocol, any address, not replicated, static, priority
// 30 unless given.
inline bool AddPortRule(IpPortRuleStore* store, uint8_t proto, const InspectorCallback& callback, uint16_t port,
                        Priority priority = kPriorityDefault) {
  if (!store) return false;
  IpAddr any;
  IpAddr any_last;
  return store->AddRule(proto, callback, port, port, any, any_last, SyncEventId::None, 0, kExpiryFixed, priority);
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

// Whether an endpoint read from a packet may become a learnt rule: the
// unspecified address and port 0 would mean "any" to the store.
inline bool IsLearnableEndpoint(const IpAddr& addr, uint16_t port) { return !addr.IsUnspecified() && port != 0; }
// IPv4 224.0.0.0/4, or IPv6 ff00::/8.
inline bool IsMulticastAddress(const IpAddr& addr) {
  if (addr.IsV4()) return (addr.V4() >> 28) == 0xE;
  return (addr.hi >> 56) == 0xFF;
}
// Whether an address read from a packet (a DNS answer, a page) may name one
// server of a learnt rule: not the unspecified address (the store's "any"),
// not a multicast group, not the IPv4 limited broadcast.
inline bool IsLearnableAddress(const IpAddr& addr) {
  if (addr.IsUnspecified() || IsMulticastAddress(addr)) return false;
  return !(addr.IsV4() && addr.V4() == 0xFFFFFFFFu);
}

// A learnt rule for one endpoint (address and port taken from packet
// content); refused when the endpoint is not learnable.
inline bool AddLearntRule(IpPortRuleStore* store, uint8_t proto, const InspectorCallback& callback,
                          const IpAddr& addr, uint16_t port, SyncEventId sync_event, uint32_t expiry, ExpiryType type,
                          Priority priority = kPriorityDefault) {
  if (!store || !IsLearnableEndpoint(addr, port)) return false;
  IpAddr first = addr;
  IpAddr last = addr;
  return store->AddRule(proto, callback, port, port, first, last, sync_event, expiry, type, priority);
}

}  // namespace zorv
