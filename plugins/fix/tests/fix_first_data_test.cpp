// The first-data tests of the plug-in's any-port rules: wherever one
// refuses a connection's first data, the rule's first call refuses it too
// and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/first_call_rig.h"
#include "fix_inspector.h"

namespace zorv::testing {
namespace {

TEST(FixInspectorFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<FixInspector> rig{&FixInspector::InitPlugin};
  FirstDataSweep sweep;
  // Real messages of the protocol, their first byte swept.
  sweep.bodies = {"8=FIX.4.2\x01" "9=65\x01" "35=A\x01"};
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

}  // namespace
}  // namespace zorv::testing
