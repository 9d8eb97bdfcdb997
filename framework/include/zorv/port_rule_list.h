// The port rules of an inspector that attaches to a fixed list of ports of
// one transport: added at bind to the IP and port rule store of the ip
// plug-in (258, 5), taken out at exit from the store the broker still
// publishes then (ip may have ended first).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorv/broker.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/rule_helpers.h"

namespace zorv {

// One rule per port (0: any port); the store they went to, null when ip
// publishes none.
template <size_t N>
IpPortRuleStore* AddPortRules(uint8_t proto, Inspector* inspector, const uint16_t (&ports)[N]) {
  IpPortRuleStore* store = PublishedIpPortRules();
  if (store)
    for (uint16_t port : ports) AddPortRule(store, proto, inspector, port);
  return store;
}

// Takes the rules out when they were added (`added` is what AddPortRules
// returned) and the store is still published; clears `added`.
template <size_t N>
void RemovePortRules(IpPortRuleStore*& added, uint8_t proto, Inspector* inspector, const uint16_t (&ports)[N]) {
  IpPortRuleStore* store = added ? PublishedIpPortRules() : nullptr;
  if (store)
    for (uint16_t port : ports) RemovePortRule(store, proto, inspector, port);
  added = nullptr;
}

}  // namespace zorv
