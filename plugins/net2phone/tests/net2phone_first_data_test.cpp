// The first-data tests of the plug-in's any-port rules: wherever one
// refuses a connection's first data, the rule's first call refuses it too
// and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/first_call_rig.h"
#include "net2phone_inspector.h"

namespace zorv::testing {
namespace {

TEST(Net2phoneInspectorFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<Net2phoneInspector> rig{&Net2phoneInspector::InitPlugin};
  FirstDataSweep sweep;
  // Real messages of the protocol, their first byte swept.
  sweep.bodies = {"^hello2_q call 12345 x\n", "ICSP/1.0 LOGIN user=alice pass=secret version=3.2 x\r\n", "^mtid_m CommCtr 1234 x\n"};
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

}  // namespace
}  // namespace zorv::testing
