// Test support for rules that carry first-data tests: the test a store's
// chain gives a rule's entry on one connection, and the row of a port
// table that takes any port.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "zorv/inspector_callback.h"
#include "zorv/inspector_chain.h"
#include "zorv/ip_port_rule_store.h"

namespace zorv::testing {

// The first-data test of `callback`'s entry in the chain `store` builds
// for a connection from 10.0.0.1:40000 to 192.0.2.1:`port` (the addresses
// of FlowTo); `found` tells whether the chain holds such an entry at all.
inline const FirstDataTest* ChainEntryTest(IpPortRuleStore& store, uint8_t proto, uint16_t port,
                                           const InspectorCallback& callback, bool* found) {
  IpAddr client(0, 0x0A000001);
  IpAddr server(0, 0xC0000201);
  InspectorChain chain;
  store.SetupInspection(client, server, 40000, port, proto, chain);
  *found = false;
  for (const PrioritizedCallback& entry : chain) {
    if (!(entry.callback == callback)) continue;
    *found = true;
    return entry.first_test;
  }
  return nullptr;
}

// The first row of T's port table that takes any port.
template <typename T>
constexpr size_t AnyPortRow() {
  for (size_t row = 0; row < CountOf(T::kPortRules); ++row)
    if (T::kPortRules[row].port == 0) return row;
  return CountOf(T::kPortRules);
}

}  // namespace zorv::testing
