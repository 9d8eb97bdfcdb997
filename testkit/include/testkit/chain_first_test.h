// Test support for the first-data tests of port rules: the test the chain
// entry of a connection carries, as the store builds that chain.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "zorv/first_data_test.h"
#include "zorv/inspector_chain.h"
#include "zorv/ip_port_rule_store.h"

namespace zorv::testing {

// A connection of `proto` from 10.0.0.1:client_port to
// 192.0.2.1:server_port whose chain `store` builds holds exactly one
// entry: the test that entry carries (null for none).
inline const FirstDataTest* ChainEntryTest(IpPortRuleStore& store, uint8_t proto, uint16_t client_port,
                                           uint16_t server_port) {
  InspectorChain chain;
  IpAddr client(0, 0x0A000001), server(0, 0xC0000201);
  store.SetupInspection(client, server, client_port, server_port, proto, chain);
  EXPECT_EQ(chain.size(), 1u) << int(proto) << " " << client_port << "->" << server_port;
  return chain.empty() ? nullptr : chain.begin()->first_test;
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
