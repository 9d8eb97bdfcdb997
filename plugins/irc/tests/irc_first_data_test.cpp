// The first-data tests of the plug-in's any-port rules: wherever one
// refuses a connection's first data, the rule's first call refuses it too
// and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/chain_entry_test.h"
#include "testkit/first_call_rig.h"
#include "irc_inspector.h"

namespace zorv::testing {
namespace {

TEST(IrcInspectorFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<IrcInspector> rig{&IrcInspector::InitPlugin};
  FirstDataSweep sweep;
  // Real messages of the protocol, their first byte swept.
  sweep.bodies = {"NICK carol\r\nUSER c 0 * :C\r\n", ":irc.example.net NOTICE * :hello\r\n"};
  // The any-port row never sees this plug-in's names current: the port
  // table's ports have rows of their own (below).
  const std::vector<const char*> none;
  sweep.current_names = &none;
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

// The ports the port table names this plug-in's protocols on reach the
// recogniser through their own rows' entries, which carry no test: there a
// refusal still gives way to the port table's guess.  Elsewhere the
// any-port row's entry carries the test.
TEST(IrcInspectorFirstData, ThePortTablesPortsKeepAnEntryWithoutTheTest) {
  FirstCallRig<IrcInspector> rig{&IrcInspector::InitPlugin};
  const size_t any_port = AnyPortRow<IrcInspector>();
  const InspectorCallback callback = rig.CallbackOf(any_port);
  for (uint16_t port : {194, 994}) {
    bool found = false;
    EXPECT_EQ(ChainEntryTest(*rig.ports, kTransportTcp, port, callback, &found), nullptr) << port;
    EXPECT_TRUE(found) << port;
  }
  bool found = false;
  EXPECT_EQ(ChainEntryTest(*rig.ports, kTransportTcp, 40001, callback, &found), rig.TestOf(any_port));
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace zorv::testing
