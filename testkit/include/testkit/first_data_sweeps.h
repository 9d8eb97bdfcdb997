// Test support for the first-data tests a plug-in's port rules carry: the
// sweep of every tested any-port row on the first-call rig, and, for a
// plug-in whose refusal gives way to the port table's guess of its names,
// the check that the table's ports reach it through entries without a
// test.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "testkit/chain_first_test.h"
#include "testkit/first_call_rig.h"
#include "zorv/first_data_test.h"
#include "zorv/inspector_callback.h"
#include "zorv/inspector_chain.h"
#include "zorv/ip_port_rule_store.h"

namespace zorv::testing {

// The first row of T's port table that takes any port.
template <typename T>
constexpr size_t AnyPortRow() {
  for (size_t row = 0; row < CountOf(T::kPortRules); ++row)
    if (T::kPortRules[row].port == 0) return row;
  return CountOf(T::kPortRules);
}

// Every tested any-port row of T swept (FirstCallRig::SweepRefusals), its
// data made of `bodies`: real messages of the protocol, whose first byte
// the sweep replaces.  `current_names` as FirstDataSweep's.
template <typename T>
void ExpectTestedRowsRefuseLikeTheFirstCall(std::vector<std::string> bodies,
                                            const std::vector<const char*>* current_names = nullptr) {
  FirstCallRig<T> rig{&T::InitPlugin};
  FirstDataSweep sweep;
  sweep.bodies = std::move(bodies);
  sweep.current_names = current_names;
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

// For a plug-in whose refusal gives way to the port table's guess of its
// names: the port table names them on `ports` only, whose rows reach the
// recogniser through entries without a test (where the refusal still
// gives way); the any-port row's entry, with its test, never sees them
// current.  The any-port row is swept so, and the entries are checked.
template <typename T>
void ExpectAnyPortRowTestedBesideThePortTable(std::vector<std::string> bodies, std::initializer_list<uint16_t> ports) {
  const std::vector<const char*> none;
  ExpectTestedRowsRefuseLikeTheFirstCall<T>(std::move(bodies), &none);
  FirstCallRig<T> rig{&T::InitPlugin};
  const size_t any_port = AnyPortRow<T>();
  const InspectorCallback callback = rig.CallbackOf(any_port);
  const uint8_t transport = FirstCallRig<T>::TransportOf(any_port);
  for (uint16_t port : ports) {
    const ChainEntryFound e = FindChainEntry(*rig.ports, transport, 40000, port, &callback);
    EXPECT_EQ(e.test, nullptr) << port;
    EXPECT_TRUE(e.found) << port;
  }
  const ChainEntryFound e = FindChainEntry(*rig.ports, transport, 40000, FirstCallRig<T>::kAnyServerPort, &callback);
  EXPECT_EQ(e.test, FirstCallRig<T>::TestOf(any_port));
  EXPECT_TRUE(e.found);
}

}  // namespace zorv::testing
