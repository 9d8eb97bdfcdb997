// The first-data tests of the plug-in's any-port rules: wherever one
// refuses a connection's first data, the rule's first call refuses it too
// and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/first_call_rig.h"
#include "applejuice_inspector.h"

namespace zorv::testing {
namespace {

TEST(AppleJuiceInspectorFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<AppleJuiceInspector> rig{&AppleJuiceInspector::InitPlugin};
  FirstDataSweep sweep;
  // Real messages of the protocol, their first byte swept.
  sweep.bodies = {"ajprot\r\n"};
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

}  // namespace
}  // namespace zorv::testing
