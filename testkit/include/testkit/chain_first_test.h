// Test support for the first-data tests of port rules: the test the chain
// entry of a connection carries, as the store builds that chain.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "zorv/first_data_test.h"
#include "zorv/inspector_callback.h"
#include "zorv/inspector_chain.h"
#include "zorv/ip_port_rule_store.h"

namespace zorv::testing {

// What the chain `store` builds for a connection of `proto` from
// 10.0.0.1:client_port to 192.0.2.1:server_port (the addresses of FlowTo)
// holds: its number of entries and, for the entry of `callback` (the first
// entry when null), whether there is one and the test it carries.
struct ChainEntryFound {
  size_t entries = 0;
  bool found = false;
  const FirstDataTest* test = nullptr;  // null: none
};

inline ChainEntryFound FindChainEntry(IpPortRuleStore& store, uint8_t proto, uint16_t client_port,
                                      uint16_t server_port, const InspectorCallback* callback = nullptr) {
  InspectorChain chain;
  IpAddr client(0, 0x0A000001), server(0, 0xC0000201);
  store.SetupInspection(client, server, client_port, server_port, proto, chain);
  ChainEntryFound out;
  out.entries = chain.size();
  for (const PrioritizedCallback& entry : chain) {
    if (callback && !(entry.callback == *callback)) continue;
    out.found = true;
    out.test = entry.first_test;
    break;
  }
  return out;
}

// The test of the one entry such a chain must hold (null for none).
inline const FirstDataTest* ChainEntryTest(IpPortRuleStore& store, uint8_t proto, uint16_t client_port,
                                           uint16_t server_port) {
  const ChainEntryFound e = FindChainEntry(store, proto, client_port, server_port);
  EXPECT_EQ(e.entries, 1u) << int(proto) << " " << client_port << "->" << server_port;
  return e.test;
}

// A connection and the test its chain entry must carry.
struct ChainEntryCase {
  uint8_t proto;
  uint16_t client_port, server_port;
  const FirstDataTest* test;  // null: none
};

inline void ExpectChainEntryTests(IpPortRuleStore& store, std::initializer_list<ChainEntryCase> cases) {
  for (const ChainEntryCase& c : cases)
    EXPECT_EQ(ChainEntryTest(store, c.proto, c.client_port, c.server_port), c.test)
        << int(c.proto) << " " << c.client_port << "->" << c.server_port;
}

}  // namespace zorv::testing
