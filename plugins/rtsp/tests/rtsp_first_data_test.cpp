// The first-data tests of the plug-in's any-port rules: wherever one
// refuses a connection's first data, the rule's first call refuses it too
// and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/chain_entry_test.h"
#include "testkit/first_call_rig.h"
#include "rtsp_inspector.h"

namespace zorv::testing {
namespace {

TEST(RtspInspectorFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<RtspInspector> rig{&RtspInspector::InitPlugin};
  FirstDataSweep sweep;
  // Real messages of the protocol, their first byte swept.
  sweep.bodies = {"OPTIONS rtsp://example.com/a RTSP/1.0\r\nCSeq: 1\r\n\r\n", "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n"};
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
TEST(RtspInspectorFirstData, ThePortTablesPortsKeepAnEntryWithoutTheTest) {
  FirstCallRig<RtspInspector> rig{&RtspInspector::InitPlugin};
  const size_t any_port = AnyPortRow<RtspInspector>();
  const InspectorCallback callback = rig.CallbackOf(any_port);
  for (uint16_t port : {554}) {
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
